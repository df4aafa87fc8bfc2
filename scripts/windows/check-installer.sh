#!/usr/bin/env bash
# Installs, runs and uninstalls the Windows installer in a fresh scratch Wine prefix:
#   check-installer.sh <Quillmere-x.y.z-setup.exe> <quill_fake_engine.exe>
#
# 1. `setup.exe /S /LANG=en`: the program files, plugins, uninstaller, Start-menu shortcut,
#    initial_language.txt = en and the Uninstall registry entry are there, and no other program;
#    quillmere.exe carries its icon, version record and manifest, and the installer, the program
#    and the uninstaller show the same icon;
# 2. the installed program, run from its own folder (no WINEPATH), passes its self-checks:
#    language texts, queue preview, theme switch, initial language (en), metadata through the
#    fake engine put in the installed bin/ as yt-dlp.exe; with Xvfb present the language check
#    runs once more on the `windows` platform plugin; as a user runs it, it analyses and
#    downloads a link with that engine, writes no crash log and closes on --close-running;
#    FFmpeg and Deno come from a tools list served on 127.0.0.1 (QUILLMERE_TOOLS_LIST): a Deno
#    archive that is not the one pinned is refused and nothing of it stays, the right ones are
#    installed in the settings folder's engine\ and found before anything else;
# 3. `setup.exe /S` over a running copy: the window is asked to close (it ends with status 0, as
#    its own close does), every file is replaced (the program and a Qt DLL it held were marked
#    beforehand) and the language stays en without /LANG; a running copy that cannot be asked
#    (one with another settings folder) makes /S fail before it writes anything;
# 4. `uninstall.exe /S` removes the installer's files, shortcut and registry entry, and leaves the
#    settings folder, downloaded files and the files the user put in the install folder (with
#    the folders that hold them);
# 5. `/D=` a folder holding a user's file installs into "Orlume Quillmere" inside it, and the
#    uninstall leaves the folder and the file;
# 6. `setup.exe /S` alone installs Spanish; an unknown /LANG= is refused; /LANG=en over an
#    install of ours goes into the same folder and rewrites the language file.
# Any failure stops the run with a message and a non-zero exit. Nothing reaches the network but
# this machine's own address.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <setup.exe> <fake engine exe>" >&2
    exit 2
fi
setup=$(realpath "$1")
fake_engine=$(realpath "$2")
[ -f "$setup" ] || { echo "check-installer: no installer at $1" >&2; exit 2; }
[ -f "$fake_engine" ] || { echo "check-installer: no fake engine at $2" >&2; exit 2; }
command -v wrestool >/dev/null || { echo "check-installer: wrestool not found (Debian: icoutils)" >&2; exit 2; }

STEP_TIMEOUT=${STEP_TIMEOUT:-180}
scratch=$(mktemp -d /tmp/quill-installer-check.XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program's own engine update check, should anything start it, goes nowhere.
export QUILLMERE_ENGINE_RELEASE_URL=http://127.0.0.1:9/none
xvfb_pid=
window_pids=()

cleanup() {
    local status=$? pid
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    for pid in "${window_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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
version=$(sed -n 's/^ *DisplayVersion *REG_SZ *//p' <<<"$registry")

step "The program's resources and icons"
resources=$(wrestool -l "$instdir/quillmere.exe")
for kind in "14 an icon group" "16 a version record" "24 a manifest"; do
    grep -q -- "^--type=${kind%% *} " <<<"$resources" ||
        fail "quillmere.exe has no ${kind#* } (wrestool -l):"$'\n'"$resources"
done
manifest=$(wrestool -x --raw -t24 "$instdir/quillmere.exe")
for text in 'level="asInvoker"' 'PerMonitorV2, PerMonitor' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
    grep -qF -- "$text" <<<"$manifest" || fail "the manifest of quillmere.exe lacks $text"
done
# The version record's texts are UTF-16: dropping the zero bytes leaves them readable.
version_record=$(wrestool -x --raw -t16 "$instdir/quillmere.exe" | tr -d '\0')
for text in "Orlume Quillmere" "quillmere.exe" "$version"; do
    grep -qaF -- "$text" <<<"$version_record" || fail "the version record of quillmere.exe lacks '$text'"
done
# The icon's pictures, as hashes: the installer and the uninstaller carry the program's icon.
icon_pictures() {
    local name
    wrestool -l "$1" | sed -n 's/^--type=3 --name=\([^ ]*\) .*/\1/p' | while IFS= read -r name; do
        wrestool -x --raw -t3 -n "$name" "$1" | sha256sum | cut -d' ' -f1
    done | sort
}
program_icon=$(icon_pictures "$instdir/quillmere.exe")
[ -n "$program_icon" ] || fail "no icon pictures in quillmere.exe"
[ "$(icon_pictures "$setup")" = "$program_icon" ] || fail "the installer's icon is not the program's"
[ "$(icon_pictures "$instdir/uninstall.exe")" = "$program_icon" ] || fail "the uninstaller's icon is not the program's"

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


step "The installed program analyses and downloads a link with the engine in bin/, and closes on request"
# No crash after the analysis (Qt's regular-expression JIT faulted there under Wine) and none at
# the end: the window is asked to close through --close-running, as the installer does.
cat >"$scratch/run-scenario.json" <<'EOF'
{"rules":[{"mode":"analysis","steps":[{"json":{"id":"clip-1","title":"Clip","formats":[{"height":360}]}}]}]}
EOF
rm -f "$settings/crash_log.txt" "$settings/queue.json"
# As MP4 (the queue preview self-check left the format at JPEG).
python3 - "$settings/config.json" <<'PY'
import json, sys
path = sys.argv[1]
config = json.load(open(path, encoding="utf-8"))
config["media_mode"] = "mp4"
json.dump(config, open(path, "w", encoding="utf-8"))
PY
QUILL_FAKE_ENGINE_SCENARIO=$(win_path "$scratch/run-scenario.json") \
    timeout "$STEP_TIMEOUT" wine "$instdir/quillmere.exe" --auto-download "https://example.com/watch?v=clip-1" \
    -platform offscreen &
run_pid=$!
window_pids+=("$run_pid")
for i in $(seq 1 180); do
    grep -q '"completado"' "$settings/queue.json" 2>/dev/null && break
    kill -0 "$run_pid" 2>/dev/null || fail "the program ended during its run: $(cat "$settings/crash_log.txt" 2>/dev/null)"
    sleep 0.5
done
grep -q '"completado"' "$settings/queue.json" 2>/dev/null ||
    fail "the link was not downloaded: $(cat "$settings/queue.json" 2>/dev/null)"
grep -q '"title": "Clip"' "$settings/queue.json" || fail "the analysis' title is not kept: $(cat "$settings/queue.json")"
timeout "$STEP_TIMEOUT" wine "$instdir/quillmere.exe" --close-running || fail "--close-running exited with $?"
status=0
wait "$run_pid" || status=$?
[ "$status" -eq 0 ] || fail "the window ended with $status"
[ ! -f "$settings/crash_log.txt" ] || fail "the program wrote a crash log: $(cat "$settings/crash_log.txt")"

# ---- The engine's helper tools, fetched by the installed program from a list served here ----
tools_root=$scratch/tools-site
mkdir -p "$tools_root"
python3 - "$tools_root" <<'PY'
import hashlib, json, sys, zipfile, os
root = sys.argv[1]
def make(name, files):
    path = os.path.join(root, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for inner, data in files.items():
            z.writestr(inner, data)
    return hashlib.sha256(open(path, "rb").read()).hexdigest()
ffmpeg = make("ffmpeg.zip", {"ffmpeg-test/bin/ffmpeg.exe": b"MZ fake ffmpeg", "ffmpeg-test/bin/ffprobe.exe": b"MZ fake ffprobe"})
deno = make("deno.zip", {"deno.exe": b"MZ fake deno"})
open(os.path.join(root, "sums.json"), "w").write(json.dumps({"ffmpeg": ffmpeg, "deno": deno}))
PY
tools_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$tools_port" --bind 127.0.0.1 --directory "$tools_root" >/dev/null 2>&1 &
tools_server_pid=$!
window_pids+=("$tools_server_pid")
# Lists of the tools on that server: as served, and one whose Deno archive is not the one pinned.
write_tools_list() { # <file> <deno sha256>
    local ffmpeg_sum
    ffmpeg_sum=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ffmpeg"])' "$tools_root/sums.json")
    cat >"$1" <<JSON
{"tools": [
 {"name": "ffmpeg", "version": "9.0.2-check", "url": "http://127.0.0.1:$tools_port/ffmpeg.zip", "sha256": "$ffmpeg_sum",
  "files": [{"from": "ffmpeg-test/bin/ffmpeg.exe", "to": "ffmpeg.exe"}, {"from": "ffmpeg-test/bin/ffprobe.exe", "to": "ffprobe.exe"}]},
 {"name": "deno", "version": "2.9.5-check", "url": "http://127.0.0.1:$tools_port/deno.zip", "sha256": "$2",
  "files": [{"from": "deno.exe", "to": "deno.exe"}]}]}
JSON
}
deno_sum=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["deno"])' "$tools_root/sums.json")
write_tools_list "$scratch/tools-tampered.json" "$(printf '%064d' 0)"
write_tools_list "$scratch/tools.json" "$deno_sum"

step "Getting the tools: a tampered archive is refused and nothing of it installed"
rm -f "$marks"/*
QUILLMERE_TOOLS_LIST=$(win_path "$scratch/tools-tampered.json") ORLUME_SMOKE_TEST=get_tools \
    timeout "$STEP_TIMEOUT" wine "$instdir/quillmere.exe" "--smoke-marker-dir=$marks_win" -platform offscreen || true
[ -f "$marks/get_tools_smoke_error.txt" ] || fail "a tampered Deno archive was not refused (markers: $(ls "$marks" | tr '\n' ' '))"
[ ! -e "$settings/engine/deno" ] || fail "the refused Deno archive left $settings/engine/deno behind"

step "Getting the tools from the list: FFmpeg and Deno installed and found first"
start_ns=$(date +%s%N)
QUILLMERE_TOOLS_LIST=$(win_path "$scratch/tools.json") ORLUME_SMOKE_TEST=get_tools \
    self_check "get the tools" get_tools_smoke_ok.json get_tools_smoke_error.txt -platform offscreen
echo "   tools fetched, checked and installed in $(( ($(date +%s%N) - start_ns) / 1000000 )) ms"
grep -qi 'engine\\\\ffmpeg\\\\ffmpeg.exe\|engine/ffmpeg/ffmpeg.exe' "$marks/get_tools_smoke_ok.json" ||
    fail "FFmpeg is not found in the managed folder: $(cat "$marks/get_tools_smoke_ok.json")"
grep -qi 'engine\\\\deno\\\\deno.exe\|engine/deno/deno.exe' "$marks/get_tools_smoke_ok.json" ||
    fail "Deno is not found in the managed folder: $(cat "$marks/get_tools_smoke_ok.json")"
for f in ffmpeg/ffmpeg.exe ffmpeg/ffprobe.exe deno/deno.exe; do
    [ -f "$settings/engine/$f" ] || fail "not installed: $settings/engine/$f"
done
kill "$tools_server_pid" 2>/dev/null || true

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

# Runs the installed program through a batch file of Windows' command interpreter, which waits for
# it and exits with its status (within the step's time): `set` lines (the program gets no QT_*
# variable from Wine) and then the program with its arguments.
#   installed_program <name> <"NAME=value" lines, newline-separated> [arguments...]
installed_program() {
    local batch=$scratch/$1.cmd variables=$2 line argument
    shift 2
    {
        echo "@echo off"
        while IFS= read -r line; do
            [ -z "$line" ] || printf 'set "%s"\r\n' "$line"
        done <<<"$variables"
        line="\"$(win_path "$instdir/quillmere.exe")\""
        for argument in "$@"; do line+=" \"$argument\""; done
        printf '%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$line"
    } >"$batch"
    timeout "$STEP_TIMEOUT" wine cmd /c "$(win_path "$batch")"
}
# The program as a user runs it, in the background: its window holds the settings folder's lock
# once it is up. <LOCALAPPDATA> is the Windows path of another settings root, or empty for the
# user's own.
#   start_window <LOCALAPPDATA> <variable for the pid>
start_window() {
    local variables=""
    [ -z "$1" ] || variables="LOCALAPPDATA=$1"
    installed_program "window-$2" "$variables" -platform offscreen &
    window_pids+=($!)
    printf -v "$2" '%s' $!
}
# Waits until <lock file> appears while <pid> runs.
wait_for_lock() {
    local lock=$1 pid=$2 i
    for i in $(seq 1 120); do
        [ -f "$lock" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended before its window was up"
        sleep 0.5
    done
    fail "no window took $lock within a minute"
}
# Waits for a background window's end; its exit status is the window's.
wait_window() {
    local pid=$1 i
    for i in $(seq 1 120); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    kill -0 "$pid" 2>/dev/null && fail "the window is still running a minute after it was asked to close"
    wait "$pid"
}
# Appends bytes a Windows program ignores (after the last section) to an installed file.
mark_stale() { printf 'stale' >>"$instdir/$1"; }

# Every file in the install folder with its hash.
installed_sums() { (cd "$instdir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }

step "Silent install over a running copy: the window closes, every file is replaced"
installed_sums >"$scratch/installed.sums"
# The program and a DLL it loads are marked: the running copy holds both, and only a replacement
# takes the mark away.
mark_stale quillmere.exe
mark_stale Qt6Core.dll
start_window "" window
wait_for_lock "$settings/quillmere.lock" "$window"
status=0
timeout "$STEP_TIMEOUT" wine "$setup" /S || status=$?
[ "$status" -eq 0 ] || fail "the installer exited with $status over a running copy"
status=0
wait_window "$window" || status=$?
[ "$status" -eq 0 ] || fail "the window asked to close ended with $status, not as its own close does"
[ ! -e "$settings/quillmere.lock" ] || fail "the window's lock is still there"
# Also: /S without /LANG kept en.
installed_sums >"$scratch/reinstalled.sums"
diff "$scratch/installed.sums" "$scratch/reinstalled.sums" >&2 ||
    fail "the files after an install over a running copy differ from a fresh install's (above)"
expect_language_file en

step "Silent install over a copy it cannot ask: refused before writing"
# A copy with a settings folder of its own does not hear this user's --close-running.
other_root_unix=$profile/other-settings
mkdir -p "$other_root_unix"
start_window "$(win_path "$other_root_unix")" other_window
wait_for_lock "$other_root_unix/Orlume/Quillmere/quillmere.lock" "$other_window"
mark_stale platforms/qwindows.dll # not loaded offscreen: the installer could replace it
installed_sums >"$scratch/before-refusal.sums"
status=0
timeout "$STEP_TIMEOUT" wine "$setup" /S /LANG=es || status=$?
[ "$status" -ne 0 ] || fail "the installer exited with 0 while the program ran"
[ "$status" -eq 3 ] || fail "the installer exited with $status while the program ran, expected 3"
installed_sums >"$scratch/after-refusal.sums"
diff "$scratch/before-refusal.sums" "$scratch/after-refusal.sums" >&2 ||
    fail "the refused install changed files (above)"
kill -0 "$other_window" 2>/dev/null || fail "the copy the installer could not ask has ended"
# Its own user's --close-running does end it.
status=0
installed_program close-other "LOCALAPPDATA=$(win_path "$other_root_unix")" --close-running ||
    status=$?
[ "$status" -eq 0 ] || fail "--close-running exited with $status"
status=0
wait_window "$other_window" || status=$?
[ "$status" -eq 0 ] || fail "the other window ended with $status"
[ ! -e "$other_root_unix/Orlume/Quillmere/quillmere.lock" ] || fail "the other window's lock is still there"

# A settings file and a downloaded file of the user's: the uninstaller must leave both.
mkdir -p "$settings" "$profile/Downloads"
[ -f "$settings/config.json" ] || echo '{}' >"$settings/config.json"
echo kept >"$profile/Downloads/quillmere-check-download.txt"
# Files the user put in the install folder (the engine in bin/ went there above, as a user puts
# one): they stay, and so do the folders that hold them.
echo mine >"$instdir/my-notes.txt"

step "Silent uninstall"
# The uninstaller copies itself to the temporary folder, starts that copy and returns at once:
# wine_wait waits for the copy too.
wine_wait "$instdir/uninstall.exe" /S || fail "the uninstaller exited with $?"
left=$(cd "$instdir" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./bin ./bin/yt-dlp.exe ./my-notes.txt " ] ||
    fail "the program folder should hold the user's two files and their folder, it holds: $left"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the registry key $uninstall_key is still there"; fi
[ -f "$settings/config.json" ] || fail "the uninstaller removed the settings in $settings"
[ -f "$profile/Downloads/quillmere-check-download.txt" ] || fail "the uninstaller removed a downloaded file"
rm -rf "$instdir"

step "Install into a folder holding a user's file"
users_folder=$profile/Documents/quillmere-check
mkdir -p "$users_folder"
echo mine >"$users_folder/letter.txt"
wine_wait "$setup" /S /LANG=en "/D=$(win_path "$users_folder")" || fail "the installer exited with $?"
[ -f "$users_folder/Orlume Quillmere/quillmere.exe" ] || fail "not installed into $users_folder/Orlume Quillmere"
[ ! -e "$users_folder/quillmere.exe" ] || fail "installed among the user's files in $users_folder"
wine_wait "$users_folder/Orlume Quillmere/uninstall.exe" /S || fail "the uninstaller exited with $?"
[ ! -e "$users_folder/Orlume Quillmere" ] || fail "the uninstaller left $users_folder/Orlume Quillmere"
[ "$(cat "$users_folder/letter.txt" 2>/dev/null)" = mine ] || fail "the uninstaller removed the user's file in $users_folder"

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
[ ! -e "$instdir/Orlume Quillmere" ] || fail "the install over an install of ours went into a folder inside it"
expect_language_file en

echo "check-installer: all checks passed"
