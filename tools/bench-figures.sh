#!/usr/bin/env bash
# Runs the benchmarks several times pinned to given cores and makes the README's figures
# from what they recorded: every target with its min / median / max over the runs and the
# absolute figures beside it, the machine, its load and the date. The README's section
# between the two "bench-figures" markers is only ever written by this script.
#
#   bash tools/bench-figures.sh [-b BUILD] [-c CORES] [-r RUNS] [-f FILTER] [--again] [--write]
#
# BUILD: the build folder holding zrn_bench (build/release); CORES: a taskset list
# (12-14); RUNS: 5. Each run's JSON goes to BUILD/bench-runs/. --write puts the table into
# README.md (only when every run met every target). Exit 1 when a run missed a target.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release cores=12-14 runs=5 filter=. write=0 again=0
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -c) cores=$2; shift 2 ;;
    -r) runs=$2; shift 2 ;;
    -f) filter=$2; shift 2 ;;
    --write) write=1; shift ;;
    --again) again=1; shift ;;
    *) echo "usage: $0 [-b BUILD] [-c CORES] [-r RUNS] [-f FILTER] [--again] [--write]" >&2; exit 2 ;;
  esac
done
bench=$build/zrn_bench
[ -x "$bench" ] || { echo "no $bench: build it first" >&2; exit 2; }
out=$build/bench-runs
if [ "$again" = 0 ]; then
  rm -rf "$out"
  mkdir -p "$out"
fi
[ -d "$out" ] || { echo "no recorded runs in $out" >&2; exit 2; }

# Busy share of each pinned core over a second, from /proc/stat: the load the runs met.
core_load() {
  local list a b
  list=$(taskset -c "$cores" sh -c 'grep Cpus_allowed_list /proc/self/status' | awk '{print $2}')
  a=$(grep '^cpu[0-9]' /proc/stat); sleep 1; b=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$a") <(echo "$b") | awk -v list="$list" '
    BEGIN { n = split(list, parts, ","); for (i = 1; i <= n; ++i) {
              if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; ++c) want[c] = 1 } else want[parts[i]] = 1 } }
    { c = substr($1, 4) + 0; if (!(c in want)) next
      k = (NF - 2) / 2; t0 = 0; t1 = 0
      for (i = 2; i <= k + 1; ++i) { t0 += $i; t1 += $(i + k + 1) }
      idle = $5 + $6; idle1 = $(k + 6) + $(k + 7)
      busy = (t1 - t0) - (idle1 - idle); printf "%s%d: %.0f%%", sep, c, (t1 > t0 ? 100 * busy / (t1 - t0) : 0); sep = ", " }'
}

if [ "$again" = 0 ]; then
  failed=0 passed=0
  : > "$out/loads.txt"
  for i in $(seq 1 "$runs"); do
    load="$(core_load) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    echo "$load" >> "$out/loads.txt"
    echo "run $i of $runs on cores $cores: $load"
    if ! taskset -c "$cores" "$bench" --benchmark_filter="$filter" \
        --benchmark_out="$out/run-$i.json" --benchmark_out_format=json > "$out/run-$i.txt" 2>&1; then
      failed=1
      [ -s "$out/run-$i.json" ] || { cat "$out/run-$i.txt"; exit 1; }
      echo "run $i missed a target:"
      grep -E 'MISSED' "$out/run-$i.txt" || tail -5 "$out/run-$i.txt"
    else
      passed=$((passed + 1))
    fi
  done
  printf '%s\n' "$cores" "$(date -u +%Y-%m-%d)" "$passed" "$failed" > "$out/about.txt"
fi
{ read -r cores; read -r day; read -r passed; read -r failed; } < "$out/about.txt"
runs=$(ls "$out"/run-*.json | wc -l)

# Every counter of every benchmark over the runs: min, median, max; a counter with a
# "<name>_target" beside it is a target, shown with it and whether every run met it.
table=$(awk '
  FNR == 1 { ++file }
  /"name": / { match($0, /"name": "[^"]*"/); name = substr($0, RSTART + 9, RLENGTH - 10)
               gsub(/\/(iterations:[0-9]+|real_time|repeats:[0-9]+)/, "", name) }
  /"time_unit": / { match($0, /"time_unit": "[^"]*"/); unit[name] = substr($0, RSTART + 14, RLENGTH - 15) }
  /^      "[A-Za-z0-9_]+": -?[0-9.]+(e[-+][0-9]+)?,?$/ {
    key = $1; gsub(/[":]/, "", key); v = $2; sub(/,$/, "", v)
    if (key ~ /^(family_index|per_family_instance_index|repetitions|repetition_index|threads|iterations|cpu_time)$/) next
    if (key == "real_time") key = "time"
    id = name SUBSEP key
    if (!(id in count)) { order[++rows] = id }
    vals[id, ++count[id]] = v + 0
  }
  function sorted(id, n,   i, j, t) {
    for (i = 1; i <= n; ++i) s[i] = vals[id, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
  }
  function fmt(x) { return (x != 0 && (x < 0.01 && x > -0.01)) ? sprintf("%.2g", x) : (x >= 100 ? sprintf("%.0f", x) : sprintf("%.3g", x)) }
  END {
    print "| Benchmark | Figure | Min | Median | Max | Target | Met in every run |"
    print "|---|---|---|---|---|---|---|"
    for (r = 1; r <= rows; ++r) {
      split(order[r], p, SUBSEP); n = count[order[r]]
      if (p[2] ~ /_target$/) continue
      sorted(order[r], n)
      target = ""; met = ""
      tid = p[1] SUBSEP p[2] "_target"
      if (tid in count) {
        target = fmt(vals[tid, 1]); met = "yes"
        for (i = 1; i <= n; ++i) if (vals[order[r], i] > vals[tid, 1]) met = "no"
      }
      printf "| `%s` | %s | %s | %s | %s | %s | %s |\n", p[1], p[2] == "time" ? "time (" unit[p[1]] ")" : p[2], fmt(s[1]), fmt(s[int((n + 1) / 2)]), fmt(s[n]), target, met
    }
  }' "$out"/run-*.json)

machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; $(. /etc/os-release && echo "$PRETTY_NAME"); $("${CXX:-c++}" --version | head -1)"
{
  echo "<!-- bench-figures:begin (written by tools/bench-figures.sh; do not edit by hand) -->"
  echo "$runs runs of \`zrn_bench\` on $day, pinned to cores $cores of: $machine;"
  echo "$passed of them met every target."
  echo "Busy share of those cores before each run, from other programs:"
  sed 's/^/- /' "$out/loads.txt"
  echo
  echo "$table"
  echo "<!-- bench-figures:end -->"
} > "$out/figures.md"
cat "$out/figures.md"

if [ "$write" = 1 ]; then
  awk -v figures="$out/figures.md" '
    /<!-- bench-figures:begin/ { while ((getline line < figures) > 0) print line; skip = 1; next }
    /<!-- bench-figures:end/ { skip = 0; next }
    !skip { print }' README.md > README.md.new && mv README.md.new README.md
  echo "README.md: figures written"
fi
exit "$failed"
