#!/usr/bin/env bash
# The library beside other PDF writers: the same 1000-page document (twenty path and state
# operators and one 256x256 RGB PNG image a page, each image deflated at zlib's default level)
# built and written to a counting sink by this library, by PoDoFo and by cairo's PDF surface.
# Prints pages/s (build and write, timed inside each program), bytes per page, peak memory
# (the process's maximum resident set) and the ratios of each to this library's figures.
# Each figure is the best of five rounds (RUNS=n for another count). Not a test: nothing here passes or fails.
#   bench/peers.sh [BUILD_DIR]     (make bench runs it through bench/run.sh)
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
runs=${RUNS:-5}
command -v /usr/bin/time >/dev/null || { echo "peers: /usr/bin/time is missing (make bench installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A secs bytes rss
names=(kestin podofo cairo)
for name in "${names[@]}"; do
  [ -x "$build/bench/peer_$name" ] || { echo "peers: $build/bench/peer_$name is not built" >&2; exit 1; }
done
# The writers take turns round by round, so a change in the machine's load falls on all alike.
for ((r = 0; r < runs; r++)); do
  for name in "${names[@]}"; do
    /usr/bin/time -f "%M" -o "$work/time" "$build/bench/peer_$name" > "$work/out" 2> "$work/err" ||
      { echo "peers: $name failed:" >&2; cat "$work/err" >&2; exit 1; }
    read -r t b p < "$work/out"
    read -r m < "$work/time"
    if [ -z "${secs[$name]:-}" ] || awk "BEGIN {exit !($t < ${secs[$name]})}"; then
      secs[$name]=$t; bytes[$name]=$b; rss[$name]=$m
    fi
  done
done
[ -n "${secs[kestin]:-}" ] || { echo "peers: this library's run is missing" >&2; exit 1; }

echo "== peers: $p pages, 20 operators and one 256x256 PNG image each, to a counting sink, best of $runs"
printf '%-8s %9s %10s %10s %10s %11s %9s\n' writer pages/s bytes/page "peak MiB" "x pages/s" "x bytes" "x memory"
for name in "${names[@]}"; do
  awk -v n="$name" -v t="${secs[$name]}" -v b="${bytes[$name]}" -v m="${rss[$name]}" -v p="$p" \
      -v t0="${secs[kestin]}" -v b0="${bytes[kestin]}" -v m0="${rss[kestin]}" \
      'BEGIN {printf "%-8s %9.0f %10.0f %10.1f %10.2f %11.3f %9.2f\n", n, p / t, b / p, m / 1024, t0 / t, b / b0, m / m0}'
done
echo "(x columns: each writer's pages/s, bytes and peak memory over this library's)"
