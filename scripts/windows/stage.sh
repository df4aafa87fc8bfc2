#!/usr/bin/env bash
# Lays out the Windows package folder the installer takes in whole:
#   stage.sh <build-windows dir> <windows prefix> <stage dir> [tools dir]
#
# - quillmere.exe and quill_pictures.dll from <build-windows dir>/app, assets/ without *.py;
# - every DLL they need, found by following the import tables (objdump -p) of the program, the
#   picture module, libcurl.dll (loaded by name at run time) and the Qt plugins, in the prefix's
#   bin/ and the MinGW runtime folders; Windows' own DLLs are left out;
# - Qt plugins beside the executable: platforms/ (qwindows, and qoffscreen for the self-checks
#   without a display), styles/, imageformats/, tls/;
# - bin/ for the bundled tools, empty unless [tools dir] holds some (yt-dlp.exe, ffmpeg.exe,
#   ffprobe.exe, deno.exe: whatever .exe is there is copied), with the LICENSES folder found in
#   or beside it.
# Every copied binary is stripped. A DLL that is needed and found nowhere fails the run, and so
# does a quillmere.exe that carries a hook of the test program (tests/programs/hooked_app).
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: $0 <build-windows dir> <windows prefix> <stage dir> [tools dir]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
prefix=$(cd "$2" && pwd)
stage=$3
tools=${4:-}

OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
STRIP=${STRIP:-x86_64-w64-mingw32-strip}
MINGW_GCC_DIR=${MINGW_GCC_DIR:-/usr/lib/gcc/x86_64-w64-mingw32/12-posix}
MINGW_LIB_DIR=${MINGW_LIB_DIR:-/usr/x86_64-w64-mingw32/lib}
# Wine's own builds of Windows' system DLLs: a name found there is part of Windows, not ours.
WINE_DLL_DIR=${WINE_DLL_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}

die() { echo "stage: $*" >&2; exit 1; }

app=$build/app
for f in "$app/quillmere.exe" "$app/quill_pictures.dll" "$prefix/bin/libcurl.dll"; do
    [ -f "$f" ] || die "missing $f"
done
command -v "$OBJDUMP" >/dev/null || die "$OBJDUMP not found (Debian: binutils-mingw-w64-x86-64)"

# The package is the shipped program alone: its names of the test hooks, as 8-bit text or UTF-16,
# would mean the test program's code went into it.
for name in QUILLMERE_SCREENSHOT QUILLMERE_EXIT_WHEN_SHOWN QUILLMERE_FAIL_AT_STARTUP --hook-; do
    utf16=$(printf '%s' "$name" | sed 's/./&\\x00/g')
    if LC_ALL=C grep -qaF -- "$name" "$app/quillmere.exe" || LC_ALL=C grep -qaP -- "$utf16" "$app/quillmere.exe"; then
        die "$app/quillmere.exe carries the test hook name $name: is it the test program?"
    fi
done

search_dirs=("$prefix/bin" "$MINGW_GCC_DIR" "$MINGW_LIB_DIR")

# Where a DLL of ours lives (case-insensitive, as Windows looks them up), or nothing.
find_dll() {
    local name=$1 dir hit
    for dir in "${search_dirs[@]}"; do
        hit=$(find "$dir" -maxdepth 1 -type f -iname "$name" -print -quit 2>/dev/null)
        if [ -n "$hit" ]; then
            echo "$hit"
            return 0
        fi
    done
    return 1
}

is_system_dll() {
    local lower=${1,,}
    case $lower in
        api-ms-win-* | ext-ms-*) return 0 ;;
    esac
    [ -n "$(find "$WINE_DLL_DIR" -maxdepth 1 -iname "$lower" -print -quit 2>/dev/null)" ]
}

imports_of() {
    "$OBJDUMP" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'
}

rm -rf "$stage"
mkdir -p "$stage/bin"

declare -A seen=()
queue=()
# libcurl is loaded by name at run time, so no import table points at it.
roots=("$app/quillmere.exe" "$app/quill_pictures.dll" "$prefix/bin/libcurl.dll")
plugin_dirs=(platforms styles imageformats tls)
for sub in "${plugin_dirs[@]}"; do
    [ -d "$prefix/plugins/$sub" ] || continue
    mkdir -p "$stage/$sub"
    for plugin in "$prefix/plugins/$sub"/*.dll; do
        [ -e "$plugin" ] || continue
        if [ "$sub" = platforms ]; then
            # The windows platform, and offscreen for checks run without a display.
            case $(basename "$plugin") in qwindows.dll | qoffscreen.dll) ;; *) continue ;; esac
        fi
        cp "$plugin" "$stage/$sub/"
        roots+=("$plugin")
    done
done
[ -f "$stage/platforms/qwindows.dll" ] || die "no platforms/qwindows.dll in $prefix/plugins"
[ -f "$stage/platforms/qoffscreen.dll" ] || die "no platforms/qoffscreen.dll in $prefix/plugins"

queue=("${roots[@]}")
missing=()
while [ ${#queue[@]} -gt 0 ]; do
    current=${queue[0]}
    queue=("${queue[@]:1}")
    while IFS= read -r dll; do
        [ -n "$dll" ] || continue
        key=${dll,,}
        [ -z "${seen[$key]:-}" ] || continue
        seen[$key]=1
        if path=$(find_dll "$dll"); then
            cp "$path" "$stage/"
            queue+=("$path")
        elif is_system_dll "$dll"; then
            :
        else
            missing+=("$dll (needed by $(basename "$current"))")
        fi
    done < <(imports_of "$current")
done
if [ ${#missing[@]} -gt 0 ]; then
    printf 'stage: a needed DLL was found neither in %s nor in the MinGW runtime folders:\n' "$prefix/bin" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
# Loaded at run time by this name: copied even if nothing imports it.
cp "$prefix/bin/libcurl.dll" "$stage/"

cp "$app/quillmere.exe" "$app/quill_pictures.dll" "$stage/"
if [ -d "$app/assets" ]; then
    (cd "$app" && find assets -type f ! -name '*.py' -print0) |
        while IFS= read -r -d '' f; do
            mkdir -p "$stage/$(dirname "$f")"
            cp "$app/$f" "$stage/$f"
        done
else
    die "no assets folder in $app"
fi

if [ -n "$tools" ]; then
    [ -d "$tools" ] || die "tools folder $tools does not exist"
    for tool in "$tools"/*.exe "$tools"/*.dll; do
        if [ -e "$tool" ]; then cp "$tool" "$stage/bin/"; fi
    done
    # Their licences go along (FFmpeg's LGPL asks for it): a LICENSES folder beside the tools'
    # folder, as the ready archive has it, or in it.
    for licenses in "$tools/LICENSES" "$tools/../LICENSES"; do
        if [ -d "$licenses" ]; then
            mkdir -p "$stage/bin/LICENSES"
            cp "$licenses"/* "$stage/bin/LICENSES/"
            break
        fi
    done
fi

# Strip our copies (the bundled tools are taken as they come).
find "$stage" -path "$stage/bin" -prune -o -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0 |
    xargs -0 "$STRIP" --strip-unneeded

echo "Staged $(find "$stage" -type f | wc -l) files ($(du -sh "$stage" | cut -f1)) in $stage"
for tool in yt-dlp.exe ffmpeg.exe ffprobe.exe deno.exe; do
    if [ -f "$stage/bin/$tool" ]; then echo "  bundled: bin/$tool"; fi
done
exit 0
