#!/usr/bin/env bash
# What the cabin agent costs: N cabins on this machine, each in a network namespace of its
# own (the library's fixed ports), each with the module simulator, the library run by
# zrntelvo-monitor --host with its diagnostics channel on, and a zrntelvo-agent recording;
# after a warm-up every agent is scraped once a second. Prints, per cabin and over all:
# the agent's processor share (percent of one core), its resident memory (now and peak)
# and the bytes and time of one scrape of /metrics.
#   tools/agent/measure.sh [CABINS (10)] [SECONDS (20)] [BUILD FOLDER (build/rel)]
# Needs root (unshare -n), curl, and the tools built in the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
cabins=${1:-10}
seconds=${2:-20}
build=$(cd "${3:-build/rel}" && pwd)
for t in zrntelvo-sim zrntelvo-monitor zrntelvo-agent; do
  [ -x "$build/$t" ] || { echo "measure.sh: no $build/$t (build the tools first)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "measure.sh: needs curl" >&2; exit 2; }
[ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null || { echo "measure.sh: needs root for unshare -n" >&2; exit 2; }
work=$(mktemp -d)
trap '[ -n "${ZRN_MEASURE_KEEP:-}" ] || rm -rf "$work"' EXIT
tick=$(getconf CLK_TCK)

# One cabin, inside its namespace: prints "cpu_percent rss_kb peak_kb bytes_per_scrape scrape_ms
# datagrams_a_second" (the last: what the agent recorded, both ways, a second).
one_cabin() {
  local dir=$1 build=$2 seconds=$3 tick=$4
  ip link set lo up
  cd "$dir"
  cat >cabin.ini <<'INI'
[HW_SETTINGS]
MODULE_NUMBER=2
[IP_SETTINGS]
IP_0=127.0.0.41
IP_1=127.0.0.42
[VP_MAP_SETTINGS]
IP_0_TYPE=0
IP_0_NAME=PANEL
IP_0_BO=LAMP_A,0,LAMP_B,1
IP_0_BI=KEY_A,0,KEY_B,0
IP_0_AI=LEVER_A,0,10,0,0
IP_0_PWM=FAN_A,1
IP_0_RELAY=HORN_A
IP_1_TYPE=100
IP_1_NAME=BRIDGE
IP_1_PORT=1704
IP_1_OUTPUT_SIGNAL_BIN0=VBIT_A
IP_1_OUTPUT_SIGNAL_FLOAT0=VFLOAT_A
[OTHER_SETTINGS]
FORCED_MODE=false
COMM_MODE=0
DIAGNOSTICS_PORT=1599
INI
  local total=$((seconds * 2 + 30))  # beyond the measurement: ended below
  "$build/zrntelvo-sim" cabin.ini --seconds "$total" >sim.txt 2>&1 &
  sleep 0.3
  "$build/zrntelvo-monitor" --host cabin.ini --seconds "$((total - 1))" </dev/null >host.txt 2>&1 &
  sleep 0.5
  "$build/zrntelvo-agent" --channel 1599 --http 127.0.0.1:9612 --cabin "$(basename "$dir")" \
    --seconds "$((total - 2))" >agent.txt 2>&1 &
  local agent=$!
  sleep 3  # warm-up: attached, the recorder filling
  local t0 c0 bytes=0 ms=0 n=0 d0 d1
  recorded() { curl -s http://127.0.0.1:9612/metrics | awk '/^zrntelvo_recorder_datagrams_total/ {print $2}'; }
  d0=$(recorded)
  read -r c0 < <(awk '{print $14 + $15}' "/proc/$agent/stat")
  t0=$(date +%s.%N)
  for _ in $(seq "$seconds"); do
    local out
    out=$(curl -s -o /dev/null -w '%{size_download} %{time_total}' http://127.0.0.1:9612/metrics)
    bytes=$((bytes + ${out% *}))
    ms=$(awk -v a="$ms" -v b="${out#* }" 'BEGIN {print a + b * 1000}')
    n=$((n + 1))
    sleep 1
  done
  local c1 t1
  read -r c1 < <(awk '{print $14 + $15}' "/proc/$agent/stat")
  d1=$(recorded)
  t1=$(date +%s.%N)
  local rss peak
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$agent/status")
  peak=$(awk '/^VmHWM/ {print $2}' "/proc/$agent/status")
  awk -v c="$((c1 - c0))" -v k="$tick" -v t0="$t0" -v t1="$t1" -v r="$rss" -v p="$peak" -v b="$bytes" -v m="$ms" -v n="$n" \
    -v d="$((${d1:-0} - ${d0:-0}))" \
    'BEGIN {printf "%.2f %d %d %d %.2f %d\n", 100 * c / k / (t1 - t0), r, p, b / n, m / n, d / (t1 - t0)}'
  kill $(jobs -p) 2>/dev/null || true
  wait
}
export -f one_cabin

echo "== $cabins cabins, $seconds s of scrapes each ($(nproc) cores)"
for i in $(seq "$cabins"); do
  mkdir -p "$work/cabin-$i"
  unshare -n bash -c 'one_cabin "$@"' one "$work/cabin-$i" "$build" "$seconds" "$tick" >"$work/cabin-$i/result.txt" 2>&1 &
done
wait
printf '%-10s %8s %10s %10s %12s %10s %10s\n' cabin cpu_% rss_kB peak_kB bytes/scrape scrape_ms dgrams/s
for i in $(seq "$cabins"); do
  printf '%-10s %8s %10s %10s %12s %10s %10s\n' "cabin-$i" $(tail -1 "$work/cabin-$i/result.txt")
done | tee "$work/all.txt"
awk '{c += $2; r += $3; p = $4 > p ? $4 : p; b += $5; m += $6; d += $7; n++}
  END {printf "mean: cpu %.2f %% of a core, rss %d kB (peak of all %d kB), %d bytes a scrape, %.2f ms a scrape, %d datagrams a second recorded\n",
       c / n, r / n, p, b / n, m / n, d / n}' "$work/all.txt"
