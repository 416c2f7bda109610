#!/usr/bin/env bash
# Prints how many tests to run at once: the CPUs this machine gives a job
# right now, measured by keeping every CPU busy for a second. A virtual machine
# can show more CPUs than it may use at once; running a test per CPU shown
# there starves the long tests until they reach their time limits, without
# finishing the suite any sooner. CTEST_PARALLEL_LEVEL, when set, wins.
set -euo pipefail
if [[ -n "${CTEST_PARALLEL_LEVEL:-}" ]]; then
  echo "$CTEST_PARALLEL_LEVEL"
  exit 0
fi
shown="$(nproc)"
TIMEFORMAT='%R %U %S'
times="$({ time (
  for ((i = 0; i < shown; i++)); do
    timeout 1 sh -c 'while :; do :; done' &
  done
  wait
); } 2>&1)"
read -r real user system <<<"$times"
awk -v r="$real" -v u="$user" -v s="$system" -v n="$shown" 'BEGIN {
  jobs = int((u + s) / r + 0.5)
  if (jobs < 1) jobs = 1
  if (jobs > n) jobs = n
  print jobs
}'
