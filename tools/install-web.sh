#!/usr/bin/env bash
# Installs the dashboard's npm packages (web/package.json, exact versions from its lockfile):
# the chart library built into the monitor and the browser driver of its tests. Nothing is
# done when they are there already; npm comes with Debian's nodejs.
set -euo pipefail
cd "$(dirname "$0")/../web"
if [ -f node_modules/uplot/dist/uPlot.iife.min.js ] && [ -d node_modules/playwright-core ] &&
  [ node_modules/.package-lock.json -nt package-lock.json ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then  # Debian's nodejs comes without it
  [ "$(id -u)" = 0 ] || { echo "no npm, and not root to install Debian's package npm" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm >/dev/null
fi
echo "== installing the dashboard's npm packages"
npm ci --no-audit --no-fund --ignore-scripts >/dev/null
