#!/usr/bin/env bash
# Pictures of the real window in the three styles, under a private Xvfb display, for the README.
# They are taken by the test program with hooks (the shipped program's start-up and window, with
# --hook-screenshot=FILE and its companions, see tests/programs/hooked_app/start_hooks.h), which a
# build with the tests makes.
set -euo pipefail
build="${1:-build}"
app="$(realpath "$build")/tests/programs/hooked_app/quill_hooked_app"
if [ ! -x "$app" ]; then
  echo "make-screenshots: no $app; build with the tests (-DQUILL_BUILD_TESTS=ON)" >&2
  exit 1
fi
out="$(realpath "$(dirname "$0")/..")/docs"
home="$(mktemp -d)"
trap 'rm -rf "$home"; kill "${xvfb_pid:-0}" 2>/dev/null || true' EXIT
Xvfb :93 -screen 0 1400x1000x24 -nolisten tcp &
xvfb_pid=$!
sleep 1
for style in premium classic gamer; do
  rm -rf "$home/Orlume"
  DISPLAY=:93 QT_QPA_PLATFORM=xcb HOME="$home" LOCALAPPDATA="$home" ORLUME_DOWNLOADER_LANGUAGE=en \
    ORLUME_DOWNLOADER_EDITION="$style" "$app" --hook-screenshot="$out/screenshot-$style.png" \
    "https://media.example/watch?v=sample-one" "https://media.example/p/sample-two/" || true
done
# The Help window with the engine line (the engine found on this machine; the update check stays off).
rm -rf "$home/Orlume"
DISPLAY=:93 QT_QPA_PLATFORM=xcb HOME="$home" LOCALAPPDATA="$home" ORLUME_DOWNLOADER_LANGUAGE=en \
  QUILLMERE_ENGINE_RELEASE_URL=http://127.0.0.1:9/none \
  "$app" --hook-screenshot="$out/screenshot-help-engine.png" --hook-screenshot-window=help || true

shoot() { # shoot NAME [--hook-... option ...] -- ARGS...
  local name="$1"; shift
  local hooks=()
  while [ "$1" != "--" ]; do hooks+=("$1"); shift; done
  shift
  rm -rf "$home/Orlume"
  env DISPLAY=:93 QT_QPA_PLATFORM=xcb HOME="$home" LOCALAPPDATA="$home" ORLUME_DOWNLOADER_LANGUAGE=en \
    QUILLMERE_ENGINE_RELEASE_URL=http://127.0.0.1:9/none \
    "$app" --hook-screenshot="$out/$name" "${hooks[@]}" "$@" || true
}

# A link with a long unbreakable piece keeps every row's controls in sight.
shoot screenshot-long-link.png -- \
  "https://media.example/watch?v=sample-one&list=PLx0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789&index=2" \
  "https://media.example/p/sample-two/"
# A link that fails (nothing listens on port 9): its row with the hint, then the Failed links notice.
shoot screenshot-failed-row.png --hook-screenshot-delay=9000 -- --auto-download "http://127.0.0.1:9/clip.html"
shoot screenshot-failed-notice.png --hook-screenshot-delay=9000 --hook-screenshot-window=failed -- \
  --auto-download "http://127.0.0.1:9/clip.html"

# A download in progress from a local server that sends slowly: the status line with size, speed
# and time left. The server stops by itself after a minute.
port=18931
python3 - "$port" <<'PY' &
import http.server, socketserver, sys, time, threading
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        size = 40 * 1024 * 1024
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b"\0" * 65536
        try:
            for _ in range(size // len(chunk)):
                self.wfile.write(chunk)
                time.sleep(0.05)
        except OSError:
            pass
    def log_message(self, *args):
        pass
socketserver.ThreadingTCPServer.allow_reuse_address = True
server = socketserver.ThreadingTCPServer(("127.0.0.1", int(sys.argv[1])), Slow)
threading.Timer(60, server.shutdown).start()
server.serve_forever()
PY
server_pid=$!
sleep 1
shoot screenshot-downloading.png --hook-screenshot-delay=12000 -- --auto-download "http://127.0.0.1:$port/sample.mp4"
kill "$server_pid" 2>/dev/null || true

# Lists from the local test site (made by the tests under the build tree): a feed of two pages
# and a page with two embedded videos become list rows; then the choice of the feed's entries.
# The server stops by itself after two minutes.
site="$(realpath "$build")/tests/site_media"
if [ -f "$site/clip.html" ]; then
  list_port=18932
  list_dir="$(mktemp -d)"
  cp -r "$site/." "$list_dir/"
  base="http://127.0.0.1:$list_port"
  sed -e 's|Quill Test Clip|Two clips on one page|g' \
      -e 's|</video>|</video><video controls><source src="/hls/master.m3u8" type="application/x-mpegURL"></video>|' \
      "$site/clip.html" > "$list_dir/two.html"
  {
    echo "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>Weekly clips</title><link>$base/</link>"
    for n in $(seq 1 24); do
      echo "<item><title>Weekly clip number $n</title><link>$base/clip.html?week=$n</link><itunes:duration>$((3 + n % 7)):$((10 + n * 2 % 50))</itunes:duration></item>"
    done
    echo "</channel></rss>"
  } > "$list_dir/feed.rss"
  timeout 120 python3 -m http.server "$list_port" --bind 127.0.0.1 --directory "$list_dir" >/dev/null 2>&1 &
  list_server=$!
  sleep 1
  shoot screenshot-list-row.png --hook-paste="$base/feed.rss $base/two.html" --hook-screenshot-delay=9000 --
  shoot screenshot-list-choice.png --hook-paste="$base/feed.rss" --hook-screenshot-window=list \
    --hook-screenshot-delay=9000 --
  kill "$list_server" 2>/dev/null || true
  rm -rf "$list_dir"
fi

# A 1366 x 768 laptop screen: every control in sight.
kill "$xvfb_pid" 2>/dev/null || true
sleep 1
Xvfb :93 -screen 0 1366x768x24 -nolisten tcp &
xvfb_pid=$!
sleep 1
shoot screenshot-1366x768.png -- "https://media.example/watch?v=sample-one" "https://media.example/p/sample-two/"
