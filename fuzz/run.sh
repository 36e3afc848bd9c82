#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build side by side, each for the given seconds, niced:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]     (targets by short name, default: all)
# Each target grows its corpus in BUILD_DIR/corpus/<target> from the generated seeds in
# BUILD_DIR/seeds/<target>; logs go to BUILD_DIR/fuzz-logs, crashing inputs to
# BUILD_DIR/fuzz-artifacts. Prints executions and coverage per target; exits 1 when any target
# found a crash, a leak or a sanitizer report.
set -uo pipefail

build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_line exchange_block png_image jpeg_image page_image afm font_file)

# Per-target options: the longest input worth trying, and quiet converters.
options_of() {
  case "$1" in
    command_line) echo "-max_len=512" ;;
    exchange_block) echo "-max_len=47312 -close_fd_mask=2" ;;  # up to four blocks
    page_image) echo "-max_len=65536 -close_fd_mask=2" ;;
    jpeg_image) echo "-max_len=65536 -close_fd_mask=2" ;;  # libjpeg warns on stderr
    afm) echo "-max_len=16384" ;;  # a few hundred lines of metrics
    *) echo "-max_len=65536" ;;
  esac
}

# The targets' private drives go to memory when it can: their files are many and small.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"
pids=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "fuzz: no target $exe (run make fuzz)" >&2; exit 1; }
  mkdir -p "$build/corpus/$t"
  # shellcheck disable=SC2046
  nice -n 10 "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" $(options_of "$t") \
    "$build/corpus/$t" "$build/seeds/$t" > "$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-16s %12s %8s %8s %10s  %s\n' target executions cov ft corpus result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  code=$?
  log="$build/fuzz-logs/$t.log"
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  corp=$(grep -oE 'corp: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  result=ok
  if [ "$code" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer' "$log"; then
    result="FAILED (exit $code, see $log)"
    failed=1
  fi
  printf '%-16s %12s %8s %8s %10s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  for t in "${targets[@]}"; do
    if grep -qE '^==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer' "$build/fuzz-logs/$t.log"; then
      echo "---- $t" >&2
      grep -A 30 -E '^==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer' "$build/fuzz-logs/$t.log" | head -40 >&2
    fi
  done
fi
exit "$failed"
