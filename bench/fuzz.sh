#!/usr/bin/env bash
# Runs every libFuzzer target longer than ./test does: SECONDS each (default 600),
# one after another, from the committed seeds and the build's corpus, and prints
# the runs, the speed, the coverage reached and whether anything was found. A crash
# is a bug to mend: its input is written as build/fuzz/<target>-crash-… and
# reproduced with `build/fuzz/<target> <that file>`.
#   bench/fuzz.sh [SECONDS] [TARGET…]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bridge pages ranges)
[ -d build/fuzz ] || { echo "build/fuzz is missing: build with clang installed first (scripts/deps.sh test)" >&2; exit 1; }

status=0
printf '%-8s %12s %10s %8s %8s  %s\n' target runs "runs/s" cov ft result
for t in "${targets[@]}"; do
  log=$(mktemp)
  build/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$t-" "build/fuzz/$t-corpus" "tests/fuzz/$t" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
  result="nothing found in ${seconds} s"
  if [ $rc -ne 0 ]; then
    result="FOUND (exit $rc): $(grep -m1 -E 'ERROR|runtime error|deadly signal' "$log")"
    status=1
  fi
  printf '%-8s %12s %10s %8s %8s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
  rm -f "$log"
done
exit $status
