#!/usr/bin/env bash
# Installs, runs and uninstalls the full (offline) installer, the one with FFmpeg, ffprobe and
# Deno bundled, in a fresh scratch Wine prefix:
#   check-full-installer.sh <Quillmere-x.y.z-setup.exe>
#
# - `setup.exe /S /LANG=en` puts the tools and their licences in the installed bin/;
# - the installed ffmpeg.exe and ffprobe.exe run (Deno needs Windows 10 parts Wine 8 lacks, so it
#   is checked for presence only);
# - the installed program's tools check finds nothing to get: the bundled tools are found;
# - `uninstall.exe /S` removes the whole install folder, tools included.
# Prints the installer's size. Any failure stops the run with a message and a non-zero exit.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <setup.exe>" >&2
    exit 2
fi
setup=$(realpath "$1")
[ -f "$setup" ] || { echo "check-full-installer: no installer at $1" >&2; exit 2; }

STEP_TIMEOUT=${STEP_TIMEOUT:-300}
scratch=$(mktemp -d /tmp/quill-full-installer-check.XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QUILLMERE_ENGINE_RELEASE_URL=http://127.0.0.1:9/none

cleanup() {
    local status=$?
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
    exit $status
}
trap cleanup EXIT

fail() {
    echo "check-full-installer: FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
win_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
wine_wait() {
    local status=0
    timeout "$STEP_TIMEOUT" wine "$@" || status=$?
    timeout "$STEP_TIMEOUT" wineserver -w || true
    return $status
}

echo "Full installer: $(du -h "$setup" | cut -f1) ($(stat -c %s "$setup") bytes)"

step "Wine prefix in $WINEPREFIX"
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
if [ -d /usr/share/fonts/truetype/dejavu ]; then
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null 2>&1
fi
wineserver -w
localappdata=$(unix_path "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
[ -d "$localappdata" ] || fail "cannot find %LOCALAPPDATA% in the Wine prefix"
instdir="$localappdata/Programs/Orlume Quillmere"

step "Silent install with /LANG=en"
start_ns=$(date +%s%N)
wine_wait "$setup" /S /LANG=en || fail "the installer exited with $?"
echo "   installed in $(( ($(date +%s%N) - start_ns) / 1000000 )) ms"
for f in quillmere.exe bin/ffmpeg.exe bin/ffprobe.exe bin/deno.exe; do
    [ -f "$instdir/$f" ] || fail "not installed: $f (in $instdir)"
done
ls "$instdir/bin/LICENSES/"*LGPL* >/dev/null 2>&1 || fail "FFmpeg's licence is not installed beside it"

step "The bundled FFmpeg runs"
version=$(timeout "$STEP_TIMEOUT" wine "$instdir/bin/ffmpeg.exe" -hide_banner -version 2>/dev/null | tr -d '\r' | head -n 1)
case "$version" in
    "ffmpeg version "*) echo "   $version" ;;
    *) fail "bin/ffmpeg.exe -version said: $version" ;;
esac
timeout "$STEP_TIMEOUT" wine "$instdir/bin/ffprobe.exe" -hide_banner -version >/dev/null 2>&1 ||
    fail "bin/ffprobe.exe -version failed"

step "The installed program finds the bundled tools: nothing to get"
marks=$scratch/marks
mkdir -p "$marks"
status=0
ORLUME_SMOKE_TEST=get_tools timeout "$STEP_TIMEOUT" wine "$instdir/quillmere.exe" \
    "--smoke-marker-dir=$(win_path "$marks")" -platform offscreen || status=$?
[ "$status" -eq 0 ] || fail "the program exited with $status"
grep -q "no tool is missing" "$marks/get_tools_smoke_error.txt" 2>/dev/null ||
    fail "the program did not find the bundled tools: $(cat "$marks"/* 2>/dev/null)"

step "Silent uninstall"
wine_wait "$instdir/uninstall.exe" /S || fail "the uninstaller exited with $?"
[ ! -e "$instdir" ] || fail "the program folder is still there: $(ls -A "$instdir" | tr '\n' ' ')"

echo "check-full-installer: all checks passed"
