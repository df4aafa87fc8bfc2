#!/usr/bin/env bash
# Runs a Windows test program built here under Wine; ctest uses it as the emulator of the
# Windows build:  wine-run.sh <windows-prefix> <wine-prefix> <program.exe> [arguments...]
#
# - <wine-prefix> is made on first use (Windows 10, no Mono or Gecko prompts) and kept.
# - The program finds the prefix's DLLs (Qt, libcurl, libvips) and the MinGW runtime through
#   WINEPATH, as an installed copy finds them beside itself.
# - Wine hands a program no QT_* variable of the caller's: those are set again inside Windows'
#   own command interpreter, so ctest's ENVIRONMENT works as on Linux.
# - QtTest's plain report goes to a console Wine does not give a program run from a pipe: the
#   report is written to a file and printed once the program has ended, after what the program
#   printed. Its exit code is kept.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 <windows-prefix> <wine-prefix> <program.exe> [arguments...]" >&2
    exit 2
fi
deps=$1
export WINEPREFIX=$2
program=$3
shift 3

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"

# One set-up, even with tests started side by side.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.quill-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.quill-ready"
fi
flock -u 9
# One Wine server for the whole run of tests, not one started and stopped for each.
# Started here with no descriptor of the caller's, or it would hold ctest's output pipe open
# (and the test with it) for as long as it runs; one already running serves instead.
wineserver -p 60 </dev/null >/dev/null 2>&1 9>&- || true

winepath_of() { winepath -w "$1" 2>/dev/null; }
export WINEPATH="$(winepath_of "$deps/bin");$(winepath_of /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winepath_of /usr/x86_64-w64-mingw32/lib)"

# Qt's regular expressions compile to machine code on first use; under Wine 8 that code crashes on
# worker threads (a real Windows runs it). The tests run the interpreter instead.
export QT_ENABLE_REGEXP_JIT=${QT_ENABLE_REGEXP_JIT:-0}

# Fonts for the offscreen platform, unless the caller chose its own.
if [ -z "${QT_QPA_FONTDIR:-}" ] && [ -d /usr/share/fonts/truetype/dejavu ]; then
    export QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu
fi

# The program runs from a batch file: its variables first, then the program with its arguments
# in cmd's quoting (double quotes, inner ones doubled, % doubled), then its exit code.
quote() { local value=${1//\"/\"\"}; value=${value//%/%%}; printf '"%s"' "$value"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
report=$work/report.txt
batch=$work/run.cmd
is_test=0
case $(basename "$program") in *test_*) is_test=1 ;; esac

{
    echo "@echo off"
    while IFS='=' read -r name value; do
        # Paths are handed over as Windows paths.
        if [ "${value#/}" != "$value" ]; then value=$(winepath_of "$value"); fi
        printf 'set "%s=%s"\r\n' "$name" "${value//%/%%}"
    done < <(env | grep '^QT_' || true)
    line="$(quote "$(winepath_of "$program")")"
    for argument in "$@"; do
        line+=" $(quote "$argument")"
    done
    if [ $is_test = 1 ]; then
        line+=" -o $(quote "$(winepath_of "$report"),txt")"
    fi
    printf '%s\r\n' "$line"
    printf 'exit /b %%ERRORLEVEL%%\r\n'
} > "$batch"

# What the program and its children print goes to a file, printed once the program has ended: a
# child left behind (under Wine, a program killed while it starts may hang there for good) would
# otherwise hold ctest's output open, and ctest would wait for it until the test's time-out.
output=$work/output.txt
status=0
wine cmd /c "$(winepath_of "$batch")" </dev/null >"$output" 2>&1 9>&- || status=$?
cat "$output"
if [ $is_test = 1 ]; then
    [ -f "$report" ] && cat "$report"
    # A test that ended early (killed, or its process torn down) may still leave a zero exit code:
    # only a whole report without failures counts.
    if [ $status = 0 ] && ! grep -q '^Totals: .*, 0 failed,' "$report" 2>/dev/null; then
        echo "wine-run: $(basename "$program") ended without a whole report of passed tests" >&2
        status=1
    fi
fi
exit $status
