#!/usr/bin/env bash
# Pictures of the real window in the three styles, under a private Xvfb display, for the README.
set -euo pipefail
build="${1:-build}"
app="$(realpath "$build")/app/quillmere"
out="$(realpath "$(dirname "$0")/..")/docs"
home="$(mktemp -d)"
trap 'rm -rf "$home"; kill "${xvfb_pid:-0}" 2>/dev/null || true' EXIT
Xvfb :93 -screen 0 1400x1000x24 -nolisten tcp &
xvfb_pid=$!
sleep 1
for style in premium classic gamer; do
  rm -rf "$home/Orlume"
  DISPLAY=:93 QT_QPA_PLATFORM=xcb HOME="$home" LOCALAPPDATA="$home" ORLUME_DOWNLOADER_LANGUAGE=en \
    ORLUME_DOWNLOADER_EDITION="$style" QUILLMERE_SCREENSHOT="$out/screenshot-$style.png" \
    "$app" "https://media.example/watch?v=sample-one" "https://media.example/p/sample-two/" || true
done
# The Help window with the engine line (the engine found on this machine; the update check stays off).
rm -rf "$home/Orlume"
DISPLAY=:93 QT_QPA_PLATFORM=xcb HOME="$home" LOCALAPPDATA="$home" ORLUME_DOWNLOADER_LANGUAGE=en \
  QUILLMERE_SCREENSHOT="$out/screenshot-help-engine.png" QUILLMERE_SCREENSHOT_WINDOW=help \
  QUILLMERE_ENGINE_RELEASE_URL=http://127.0.0.1:9/none "$app" || true
