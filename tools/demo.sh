#!/usr/bin/env bash
# The demo: builds what is missing, starts the module simulator on the example cabin
# (examples/cabin.ini) and runs the example host program against it for about 20 seconds
# (or the number of seconds given), or until Ctrl-C.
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

if [ ! -f "$build/build.ninja" ]; then
  echo "== configuring $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZRN_BUILD_TESTS=OFF -DZRN_BUILD_BENCH=OFF >/dev/null
fi
echo "== building the library, the simulator and the host"
cmake --build "$build" --target zrntelvo zrntelvo-sim zrntelvo-host zrntelvo-monitor -- -j "$(nproc)" >/dev/null

run=$(mktemp -d "${TMPDIR:-/tmp}/zrntelvo-demo.XXXXXX")
config="$root/examples/cabin.ini"

echo "== simulator on $config"
"$build/zrntelvo-sim" "$config" >"$run/sim.txt" 2>&1 &
sim=$!
stop_sim() {
  if kill -0 "$sim" 2>/dev/null; then
    kill -INT "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
trap 'echo; echo "== stopping"' INT
sleep 0.3
if ! kill -0 "$sim" 2>/dev/null; then
  cat "$run/sim.txt" >&2
  exit 1
fi

echo "== host for ${seconds} s (Ctrl-C ends it early; zrntelvo-monitor in another terminal shows every signal)"
(cd "$run" && "$build/examples/zrntelvo-host" "$config" "$seconds") || true
stop_sim
echo "== what the simulator saw"
sed -n '/stopped/,$p' "$run/sim.txt"
echo "== run folder (log): $run"
