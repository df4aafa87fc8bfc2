#!/usr/bin/env bash
# Installs, runs and uninstalls the Windows installer in a fresh scratch Wine prefix:
#   check-installer.sh <Quillmere-x.y.z-setup.exe> <quill_fake_engine.exe>
#
# 1. `setup.exe /S /LANG=en`: the program files, plugins, uninstaller, Start-menu shortcut,
#    initial_language.txt = en and the Uninstall registry entry are there, and no other program;
# 2. the installed program, run from its own folder (no WINEPATH), passes its self-checks:
#    language texts, queue preview, theme switch, initial language (en), metadata through the
#    fake engine put in the installed bin/ as yt-dlp.exe; with Xvfb present the language check
#    runs once more on the `windows` platform plugin;
# 3. `uninstall.exe /S` removes the program folder, shortcut and registry entry, and leaves the
#    settings folder and downloaded files;
# 4. `setup.exe /S` alone installs Spanish; an unknown /LANG= is refused.
# Any failure stops the run with a message and a non-zero exit. Nothing reaches the network.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <setup.exe> <fake engine exe>" >&2
    exit 2
fi
setup=$(realpath "$1")
fake_engine=$(realpath "$2")
[ -f "$setup" ] || { echo "check-installer: no installer at $1" >&2; exit 2; }
[ -f "$fake_engine" ] || { echo "check-installer: no fake engine at $2" >&2; exit 2; }

STEP_TIMEOUT=${STEP_TIMEOUT:-180}
scratch=$(mktemp -d /tmp/quill-installer-check.XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program's own engine update check, should anything start it, goes nowhere.
export QUILLMERE_ENGINE_RELEASE_URL=http://127.0.0.1:9/none
xvfb_pid=

cleanup() {
    local status=$?
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
    exit $status
}
trap cleanup EXIT

fail() {
    echo "check-installer: FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }
win_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# Runs a Windows program and waits for every process it started.
wine_wait() {
    local status=0
    timeout "$STEP_TIMEOUT" wine "$@" || status=$?
    timeout "$STEP_TIMEOUT" wineserver -w || true
    return $status
}

step "Wine prefix in $WINEPREFIX"
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
if [ -d /usr/share/fonts/truetype/dejavu ]; then
    # Fonts for the offscreen platform (Wine hands no QT_* variable over, the registry does).
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null 2>&1
fi
wineserver -w

localappdata=$(unix_path "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
appdata=$(unix_path "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")
profile=$(unix_path "$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')")
[ -d "$localappdata" ] || fail "cannot find %LOCALAPPDATA% in the Wine prefix"
instdir="$localappdata/Programs/Orlume Quillmere"
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Orlume Quillmere.lnk"
settings="$localappdata/Orlume/Quillmere"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrlumeQuillmere'

expect_language_file() {
    local found
    [ -f "$instdir/initial_language.txt" ] || fail "no initial_language.txt in $instdir"
    found=$(tr -d '\r\n' <"$instdir/initial_language.txt")
    [ "$found" = "$1" ] || fail "initial_language.txt says '$found', expected '$1'"
}

step "Silent install with /LANG=en"
wine_wait "$setup" /S /LANG=en || fail "the installer exited with $?"
for f in quillmere.exe quill_pictures.dll Qt6Core.dll Qt6Widgets.dll libcurl.dll libvips-42.dll \
    platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll \
    assets/orlume_downloader.ico uninstall.exe; do
    [ -f "$instdir/$f" ] || fail "not installed: $f (in $instdir)"
done
[ -d "$instdir/bin" ] || fail "no bin/ folder for bundled tools in $instdir"
# The shipped program and the uninstaller are the only programs: no test program goes along.
others=$(cd "$instdir" && find . -maxdepth 1 -type f -iname '*.exe' ! -iname quillmere.exe ! -iname uninstall.exe)
[ -z "$others" ] || fail "programs besides quillmere.exe installed: $others"
if find "$instdir/assets" -name '*.py' | grep -q .; then fail "Python files among the installed assets"; fi
expect_language_file en
[ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
registry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r') || fail "no registry key $uninstall_key"
for value in DisplayName DisplayVersion Publisher UninstallString QuietUninstallString InstallLocation \
    DisplayIcon NoModify NoRepair EstimatedSize; do
    grep -q "^ *$value " <<<"$registry" || fail "the Uninstall entry has no $value:"$'\n'"$registry"
done
grep -q 'DisplayName *REG_SZ *Orlume Quillmere$' <<<"$registry" || fail "wrong DisplayName:"$'\n'"$registry"
grep -q 'QuietUninstallString *REG_SZ *".*uninstall.exe" /S$' <<<"$registry" ||
    fail "wrong QuietUninstallString:"$'\n'"$registry"
echo "$registry" | sed -n 's/^ *\(DisplayVersion\|InstallLocation\) *REG_SZ */  \1: /p'

marks=$scratch/marks
mkdir -p "$marks"
marks_win=$(win_path "$marks")

# Runs one self-check of the installed program; the ok marker must appear.
#   self_check <name> <ok marker> <error marker> [arguments...]   (environment from the caller)
self_check() {
    local name=$1 ok=$2 error=$3 status=0
    shift 3
    rm -f "$marks"/*
    step "Self-check: $name"
    timeout "$STEP_TIMEOUT" wine "$instdir/quillmere.exe" "--smoke-marker-dir=$marks_win" "$@" || status=$?
    if [ -n "$error" ] && [ -f "$marks/$error" ]; then
        fail "$name: $(cat "$marks/$error")"
    fi
    [ "$status" -eq 0 ] || fail "$name: the program exited with $status"
    if [ -n "$ok" ] && [ ! -f "$marks/$ok" ]; then
        fail "$name: no $ok marker (files left: $(ls "$marks" | tr '\n' ' '))"
    fi
}

# First: the other checks switch languages, and the language last used is kept in the settings.
self_check "initial language" initial_language_smoke.txt "" --smoke-initial-language -platform offscreen
found=$(tr -d '\r\n' <"$marks/initial_language_smoke.txt")
[ "$found" = en ] || fail "the program started in '$found', the installer was told en"
self_check "language texts" language_smoke_ok.txt language_smoke_error.txt --smoke-language-text -platform offscreen
self_check "queue preview" queue_preview_smoke_ok.txt queue_preview_smoke_error.txt --smoke-queue-preview -platform offscreen
# It leaves no marker: it must go through its switches and close with status 0.
self_check "theme switch" "" "" --smoke-theme-switch -platform offscreen

# The engine is looked for in the installed bin/, where a bundled yt-dlp.exe goes.
cp "$fake_engine" "$instdir/bin/yt-dlp.exe"
cat >"$scratch/scenario.json" <<'EOF'
{"rules":[{"mode":"analysis","steps":[{"json":{"id":"clip-1","title":"Clip","formats":[{"height":360}]}}]}]}
EOF
QUILL_FAKE_ENGINE_SCENARIO=$(win_path "$scratch/scenario.json") ORLUME_SMOKE_TEST=extract_metadata \
    ORLUME_SMOKE_URL=https://example.com/watch?v=clip-1 ORLUME_SMOKE_EXPECTED_ID=clip-1 \
    self_check "metadata through the engine in bin/" extract_metadata_smoke_ok.json extract_metadata_smoke_error.txt \
    -platform offscreen
grep -q '"id": "clip-1"' "$marks/extract_metadata_smoke_ok.json" ||
    fail "metadata: unexpected result $(cat "$marks/extract_metadata_smoke_ok.json")"
grep -q '"format_count": 1' "$marks/extract_metadata_smoke_ok.json" ||
    fail "metadata: unexpected result $(cat "$marks/extract_metadata_smoke_ok.json")"

if command -v Xvfb >/dev/null; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 2
    DISPLAY=$display self_check "language texts on the windows platform" language_smoke_ok.txt language_smoke_error.txt \
        --smoke-language-text
    wineserver -k 2>/dev/null || true # Wine's desktop process holds the display: end it first
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
else
    echo "   (no Xvfb: the windows platform plugin is not run)"
fi

# A settings file and a downloaded file of the user's: the uninstaller must leave both.
mkdir -p "$settings" "$profile/Downloads"
[ -f "$settings/config.json" ] || echo '{}' >"$settings/config.json"
echo kept >"$profile/Downloads/quillmere-check-download.txt"

step "Silent uninstall"
# The uninstaller copies itself to the temporary folder, starts that copy and returns at once:
# wine_wait waits for the copy too.
wine_wait "$instdir/uninstall.exe" /S || fail "the uninstaller exited with $?"
[ ! -e "$instdir" ] || fail "the program folder is still there: $(ls -A "$instdir" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the registry key $uninstall_key is still there"; fi
[ -f "$settings/config.json" ] || fail "the uninstaller removed the settings in $settings"
[ -f "$profile/Downloads/quillmere-check-download.txt" ] || fail "the uninstaller removed a downloaded file"

step "Unknown /LANG= is refused"
status=0
wine_wait "$setup" /S /LANG=fr || status=$?
[ "$status" -ne 0 ] || fail "the installer took /LANG=fr"
[ ! -e "$instdir" ] || fail "the installer refused /LANG=fr but installed anyway"

step "Silent install without /LANG: Spanish"
wine_wait "$setup" /S || fail "the installer exited with $?"
expect_language_file es
self_check "initial language" initial_language_smoke.txt "" --smoke-initial-language -platform offscreen
found=$(tr -d '\r\n' <"$marks/initial_language_smoke.txt")
[ "$found" = es ] || fail "the program started in '$found' after a default install, expected es"

step "Install over it with /LANG=en"
wine_wait "$setup" /S /LANG=en || fail "the installer exited with $?"
expect_language_file en

echo "check-installer: all checks passed"
