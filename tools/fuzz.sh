#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time, as many at a time as there are jobs (two at least). The
# seed corpora in fuzz/corpus/<target> are read, never written: new inputs go to a scratch
# folder under the build folder. A crash fails the run and names the input that caused it;
# once mended, that input goes into the target's corpus as a regression case.
#   ZRN_FUZZ_SECONDS  seconds for every target (default: each target's own, 60 unless
#                     listed below)
#   ZRN_JOBS          build jobs, and runs at a time
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The small decoders reach their whole coverage within seconds.
declare -A own_seconds=([input_events_fuzz]=15 [sysfs_fuzz]=15 [hid_descriptor_fuzz]=15 [monitor_typed_fuzz]=15
  [body_tracking_fuzz]=15 [pcap_replay_fuzz]=20 [sim_config_fuzz]=20 [dashboard_request_fuzz]=20)
seconds_of() { echo "${ZRN_FUZZ_SECONDS:-${own_seconds[$1]:-60}}"; }
jobs=${ZRN_JOBS:-$(nproc)}
dir="$root/build/fuzz"
started=$SECONDS

echo "== fuzz: configure and build"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DZRN_WERROR=ON -DZRN_SANITIZE=address -DZRN_FUZZ=ON >/dev/null
if ! cmake --build "$dir" -j "$jobs" >"$dir/build-output.txt" 2>&1; then
  cat "$dir/build-output.txt"
  echo "== fuzz: BUILD FAILED" >&2
  exit 1
fi
echo "== fuzz: built in $((SECONDS - started)) s"

# Longest first, so that the runs side by side end about together.
targets=()
while read -r _ t; do targets+=("$t"); done < <(
  for src in "$root"/fuzz/*_fuzz.cpp; do t=$(basename "$src" .cpp); echo "$(seconds_of "$t") $t"; done | sort -k1,1nr -k2)
work="$dir/work"
rm -rf "$work"
mkdir -p "$work"
# The configuration files each input becomes are written to a private folder in TMPDIR.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {  # target
  local t=$1
  mkdir -p "$work/$t"
  "$dir/fuzz/$t" -max_total_time="$(seconds_of "$t")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$t-" "$work/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1
}

failed=0
report() {  # target, status
  local t=$1 rc=$2
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$work/$t.log" | grep -Eo '[0-9]+$' || echo "?")
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$work/$t.log"
    echo "== fuzz: $t FAILED after $runs inputs; the input: $(ls "$work/$t-"* 2>/dev/null | head -1)" >&2
    failed=1
  else
    echo "== fuzz: $t: $runs inputs in $(seconds_of "$t") s, no fault"
  fi
}

# As many at a time as there are jobs, two at least: each run takes its set time.
parallel=$((jobs > 2 ? jobs : 2))
declare -A running=()
finish_one() {
  local pid rc=0
  wait -n -p pid "${!running[@]}" || rc=$?
  report "${running[$pid]}" "$rc"
  unset "running[$pid]"
}
for t in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$parallel" ]; do finish_one; done
  run_one "$t" &
  running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
rm -rf "$work"/*/
[ "$failed" -eq 0 ] || { echo "== fuzz: FAILED" >&2; exit 1; }
echo "== fuzz: done in $((SECONDS - started)) s"
