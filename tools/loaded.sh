#!/usr/bin/env bash
# Runs a command a few times on a loaded machine, to show that the tests do not depend on
# how fast it runs: stress-ng keeps the chosen cores busy (one CPU worker per core) while
# the command runs pinned to the same cores. Prints each round's result and the count of
# failed rounds; exits non-zero when any round failed.
#   tools/loaded.sh [-r ROUNDS] [-c CORES] -- command [args...]
#     -r  rounds (default 3)
#     -c  cores for taskset, such as 0,1 (default: every core)
# Example: tools/loaded.sh -r 3 -c 0,1 -- bash tools/test-all.sh
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
cores=""
while [ $# -gt 0 ]; do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    -c) cores=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [-r ROUNDS] [-c CORES] -- command [args...]" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-r ROUNDS] [-c CORES] -- command [args...]" >&2; exit 2; }
bash tools/install-packages.sh tools/load-packages.txt

if [ -n "$cores" ]; then
  workers=$(awk -F, '{ n = 0; for (i = 1; i <= NF; ++i) { if (split($i, r, "-") == 2) n += r[2] - r[1] + 1; else ++n } print n }' <<<"$cores")
  pin=(taskset -c "$cores")
  stress_pin=(--taskset "$cores")
else
  workers=$(nproc)
  pin=()
  stress_pin=()
fi

stress_pid=""
stop_stress() {
  if [ -n "$stress_pid" ]; then
    kill "$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
    stress_pid=""
  fi
}
trap stop_stress EXIT

failed=0
for ((round = 1; round <= rounds; ++round)); do
  stress-ng --cpu "$workers" "${stress_pin[@]}" --timeout 3h --quiet & stress_pid=$!
  started=$SECONDS
  rc=0
  "${pin[@]}" "$@" || rc=$?
  stop_stress
  if [ "$rc" -eq 0 ]; then
    echo "== loaded round $round/$rounds: passed in $((SECONDS - started)) s ($workers busy cores${cores:+: $cores})"
  else
    echo "== loaded round $round/$rounds: FAILED (exit $rc) after $((SECONDS - started)) s" >&2
    failed=$((failed + 1))
  fi
done
echo "== loaded: $failed of $rounds rounds failed"
[ "$failed" -eq 0 ]
