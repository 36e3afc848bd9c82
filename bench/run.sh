#!/usr/bin/env bash
# make bench: runs every benchmark program of the given build folder.
set -euo pipefail
build=${1:-build-bench}
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_counters_tabular=true
done
if [ -x "$build/bench/text_compare" ]; then
  echo "== text_compare"
  "$build/bench/text_compare"
fi
if [ -x bench/peers.sh ]; then
  bench/peers.sh "$build"
fi
if [ -x bench/compare.sh ]; then
  bench/compare.sh "$build"
fi
