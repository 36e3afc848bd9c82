#!/usr/bin/env bash
# Runs a program built with ThreadSanitizer and passes on its exit code; a reported race
# fails it (exit 66). Where the kernel randomises more of the address space than this
# ThreadSanitizer allows, it stops at once with "unexpected memory mapping": the program then
# runs again with address-space randomisation off for it alone (setarch -R).
#   tests/run-tsan.sh PROGRAM [ARGS...]
set -uo pipefail
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 history_size=7 second_deadlock_stack=1}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ] && grep -q "unexpected memory mapping" "$log"; then
  echo "run-tsan: ThreadSanitizer found no room in this address space; again under setarch -R"
  setarch "$(uname -m)" -R "$@"
  exit $?
fi
cat "$log"
exit "$status"
