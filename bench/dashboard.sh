#!/usr/bin/env bash
# The dashboard's benchmark: the browser test (tests/browser/dashboard_test.mjs) with its
# timing targets enforced, which the test command only prints because they follow the
# machine's load: a table cell shows a cycle's value within 50 ms (p95), a refresh of the
# largest cabin's table takes under 16 ms of script, a filter keystroke under 50 ms with the
# processor throttled four times. A missed target prints MISSED and the run fails. Needs root
# (a network namespace), Debian's chromium and tools/install-web.sh.
#   bench/dashboard.sh BUILD_DIR
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/dashboard.sh BUILD_DIR}" && pwd)
export ZRN_PLAYWRIGHT=$src/web/node_modules/playwright-core ZRN_DASHBOARD_BENCH=1 ZRN_NETNS=required
"$src/tools/isolated.sh" node --test-reporter=tap "$src/tests/browser/dashboard_test.mjs" \
  "$build/zrntelvo-monitor" "$build/zrntelvo-sim" "$build/tests/browser" "$build/examples/zrntelvo-host" 2>&1 |
  grep -E '^ *# (cycle to|script a|filter key)|^ *(not )?ok |MISSED' | sed 's/^[ #]*//'
exit "${PIPESTATUS[0]}"
