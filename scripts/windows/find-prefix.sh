#!/usr/bin/env bash
# Prints the Windows prefix (Qt, libcurl, libvips) the Windows targets of the Makefile use:
#   find-prefix.sh <QUILLMERE_WIN_PREFIX or ""> <deps folder> <archive>
# the folder given, else <deps folder>/win-deps, unpacked once from <archive> if it is not there
# yet. Says how to make a prefix and fails when there is none.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <prefix or \"\"> <deps folder> <archive>" >&2
  exit 2
fi
prefix=$1
deps_dir=$2
archive=$3

if [ -z "$prefix" ]; then
  prefix="$(realpath -m "$deps_dir")/win-deps"
  if [ ! -d "$prefix" ] && [ -f "$archive" ]; then
    echo "Unpacking $archive into $deps_dir/" >&2
    prefix=$(bash "$(dirname "$0")/unpack-prefix.sh" "$archive" "$deps_dir")
  fi
fi
if [ ! -d "$prefix/lib/cmake/Qt6" ]; then
  echo "No Windows prefix at $prefix." >&2
  echo "Build one (about an hour on 2 cores, as root for its Debian packages):" >&2
  echo "  PREFIX=/opt/win-deps bash scripts/windows/build-deps.sh" >&2
  echo "then: make windows QUILLMERE_WIN_PREFIX=/opt/win-deps" >&2
  exit 1
fi
echo "$prefix"
