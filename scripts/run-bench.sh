#!/usr/bin/env bash
# Runs every benchmark binary of a build and prints its report.
set -euo pipefail
build="${1:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QUILL_APP_PATH="${QUILL_APP_PATH:-$(realpath "$build")/app/quillmere}"
# The start-up benchmark times the test program with hooks, which leaves once its window shows.
export QUILL_HOOKED_APP_PATH="${QUILL_HOOKED_APP_PATH:-$(realpath "$build")/tests/programs/hooked_app/quill_hooked_app}"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done
