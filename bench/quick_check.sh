#!/usr/bin/env bash
# Runs a benchmark once in its quick mode and checks that it ran through and printed its ratio
# lines; the figures themselves are judged by no test (scripts/bench shows them).
#   quick_check.sh LINE_PATTERN... -- PROGRAM [ARGUMENT...]
# Each LINE_PATTERN (an extended regular expression) must match a line of the output.
set -uo pipefail
patterns=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do patterns+=("$1"); shift; done
shift

output=$(mktemp)
trap 'rm -f "$output"' EXIT
# The Windows C runtime writes CR LF.
"$@" | tr -d '\r' | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  echo "quick_check: $(basename "$1") exited with status $status" >&2
  exit 1
fi
if grep -q "ERROR OCCURRED" "$output"; then
  echo "quick_check: a benchmark of $(basename "$1") failed" >&2
  exit 1
fi
for pattern in "${patterns[@]}"; do
  if ! grep -Eq -- "$pattern" "$output"; then
    echo "quick_check: no line matching '$pattern' in the output of $(basename "$1")" >&2
    exit 1
  fi
done
