#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed program starts, finds
# its resources under <prefix>/share/quillmere and runs a self-check from there.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$prefix" "$home"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quillmere share/quillmere/assets/premium/background.png share/quillmere/assets/theme_selector/gamer_glasses.png \
         share/applications/quillmere.desktop share/pixmaps/quillmere.png; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
# The picture module sits in the library folder the program looks in; libvips and libcurl are
# loaded on first use, never by the program's start.
find "$prefix" -path '*/quillmere/libquill_pictures.so' | grep -q . || { echo "missing after install: the picture module"; exit 1; }
if readelf -d "$prefix/bin/quillmere" | grep NEEDED | grep -E 'libvips|libcurl'; then
  echo "the program links libvips or libcurl at start"; exit 1
fi
[ -d "$prefix/share/quillmere/bin" ] || { echo "missing after install: share/quillmere/bin"; exit 1; }
# The shipped program alone: no test program comes along.
others="$(find "$prefix" -type f -perm -u+x ! -path "$prefix/bin/quillmere" ! -name '*.so' ! -name '*.py')"
[ -z "$others" ] || { echo "programs besides bin/quillmere installed: $others"; exit 1; }
[ "$("$prefix/bin/quillmere" --version)" = "0.8.10" ] || { echo "installed program does not start"; exit 1; }
HOME="$home" LOCALAPPDATA="$home" QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/quillmere" --smoke-language-text "--smoke-marker-dir=$home/m" >/dev/null 2>&1
[ "$(cat "$home/m/language_smoke_ok.txt")" = "ok" ] || { echo "self-check failed from the installed layout"; exit 1; }
echo "install layout ok"
