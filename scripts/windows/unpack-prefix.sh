#!/usr/bin/env bash
# Unpacks a Windows prefix archive (win-deps.tar.xz, made by build-deps.sh) into a folder and
# points its pkg-config files at the folder: they name the one the prefix was built in, some with
# absolute paths that `pkg-config --define-prefix` does not move. Qt's CMake packages are
# relocatable as they are.
#
#   bash scripts/windows/unpack-prefix.sh <archive> <folder>     # the prefix is <folder>/win-deps
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <win-deps.tar.xz> <folder>" >&2
  exit 2
fi
archive=$(realpath "$1")
mkdir -p "$2"
dest=$(realpath "$2")

# Unpacked beside the target and moved in place at the end: an interrupted run leaves no
# half prefix behind.
staging=$(mktemp -d "$dest/.unpack.XXXXXX")
trap 'rm -rf "$staging"' EXIT
tar -C "$staging" -xJf "$archive"
top=$(find "$staging" -mindepth 1 -maxdepth 1 -type d)
if [ "$(printf '%s\n' "$top" | wc -l)" -ne 1 ] || [ ! -d "$top/lib/pkgconfig" ]; then
  echo "$archive: not a Windows prefix (no single folder with lib/pkgconfig)" >&2
  exit 1
fi
prefix=$dest/$(basename "$top")

built_in=$(sed -n 's/^prefix=//p' "$top/lib/pkgconfig/vips.pc" | head -n1)
if [ -n "$built_in" ] && [ "$built_in" != "$prefix" ]; then
  find "$top/lib/pkgconfig" -name '*.pc' -exec sed -i "s|$built_in|$prefix|g" {} +
fi

rm -rf "$prefix"
mv "$top" "$prefix"
echo "$prefix"
