#!/usr/bin/env bash
# The demo: builds what is missing, starts the module simulator on the example cabin
# (examples/cabin.ini) and runs the example host program against it for about 20 seconds
# (or the number of seconds given), or until Ctrl-C. Its library publishes on the
# diagnostics channel, and the monitor shows that as the dashboard (the URL is printed;
# ZRN_DEMO_HTTP=ADDR:PORT chooses where it listens, 127.0.0.1:8080 by default).
#
#   tools/demo.sh [SECONDS]
#
# The simulator's view of the outputs is printed when it stops. The run-time log is kept
# in the run folder named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
build=${ZRN_DEMO_BUILD:-$root/build/demo}

bash tools/install-packages.sh tools/build-packages.txt
bash tools/install-web.sh

if [ ! -f "$build/build.ninja" ]; then
  echo "== configuring $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZRN_BUILD_TESTS=OFF -DZRN_BUILD_BENCH=OFF >/dev/null
fi
echo "== building the library, the simulator and the host"
cmake --build "$build" --target zrntelvo zrntelvo-sim zrntelvo-host zrntelvo-monitor -- -j "$(nproc)" >/dev/null

run=$(mktemp -d "${TMPDIR:-/tmp}/zrntelvo-demo.XXXXXX")
# The example cabin with the diagnostics channel on.
config="$run/cabin.ini"
sed "s/^\\[OTHER_SETTINGS\\]/[OTHER_SETTINGS]\\nDIAGNOSTICS_PORT=1515/" "$root/examples/cabin.ini" >"$config"

echo "== simulator on $config"
"$build/zrntelvo-sim" "$config" >"$run/sim.txt" 2>&1 &
sim=$!
dash=
stop_sim() {
  for p in $dash $sim; do
    if kill -0 "$p" 2>/dev/null; then
      kill -INT "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    fi
  done
}
trap stop_sim EXIT
trap 'echo; echo "== stopping"' INT
sleep 0.3
if ! kill -0 "$sim" 2>/dev/null; then
  cat "$run/sim.txt" >&2
  exit 1
fi

# The dashboard attaches once the host has started the library (it waits for the channel).
"$build/zrntelvo-monitor" --attach 127.0.0.1:1515 --http "${ZRN_DEMO_HTTP:-127.0.0.1:8080}" --timeout 15 \
  >"$run/dashboard.txt" 2>&1 &
dash=$!
(for _ in $(seq 150); do
  grep -q 'dashboard:' "$run/dashboard.txt" 2>/dev/null && { echo "== $(grep 'dashboard:' "$run/dashboard.txt")"; break; }
  sleep 0.1
done) &
echo "== host for ${seconds} s (Ctrl-C ends it early; the dashboard's URL follows once it is attached)"
(cd "$run" && "$build/examples/zrntelvo-host" "$config" "$seconds") || true
stop_sim
echo "== what the simulator saw"
sed -n '/stopped/,$p' "$run/sim.txt"
echo "== run folder (log): $run"
