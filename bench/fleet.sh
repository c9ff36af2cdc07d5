#!/usr/bin/env bash
# The fleet benchmark: 10 and 50 cabins (simulator, host, agent, each cabin in a network
# namespace of its own) scraped every second by a real Prometheus, as in the fleet test
# (tests/fleet/fleet_test.mjs) but with no faults. Reports per cabin the agent's processor
# share and resident memory, the bytes of one scrape, the series Prometheus holds, and
# Prometheus's own head series and memory. Needs root (namespaces), Debian's prometheus,
# node and tools/install-web.sh. Targets: the agent under 1 % of a core and 16 MB resident,
# a scrape under 64 kB (plain); a missed one is printed MISSED and the run fails.
#   bench/fleet.sh BUILD_DIR [CABINS...]   (default 10 50)
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/fleet.sh BUILD_DIR [CABINS...]}" && pwd)
shift
if [ $# -gt 0 ]; then counts=("$@"); else counts=(10 50); fi
export ZRN_SIM=$build/zrntelvo-sim ZRN_HOST=$build/tests/zrn_fleet_host ZRN_AGENT=$build/zrntelvo-agent
export ZRN_FLEET=$build/zrntelvo-fleet ZRN_CAPTURE=$build/tests/zrn_fleet_capture
export ZRN_PROMETHEUS_DIR=$src/deploy/prometheus ZRN_CABIN_INI=$src/examples/cabin.ini
export ZRN_ARTEFACTS=$build/tests/fleet ZRN_PLAYWRIGHT=$src/web/node_modules/playwright-core ZRN_FLEET_BENCH=1
failed=0
for n in "${counts[@]}"; do
  echo "== $n cabins"
  ZRN_FLEET_CABINS=$n "$src/tools/isolated.sh" node --test-reporter=tap "$src/tests/fleet/fleet_test.mjs" 2>&1 |
    grep -E 'FLEET-BENCH|^ *(not )?ok |error:' | sed 's/^[ #]*//'
  [ "${PIPESTATUS[0]}" = 0 ] || failed=1
done
exit $failed
