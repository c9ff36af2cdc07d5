#!/usr/bin/env bash
# Checks the include order of the library folders:
#   exports -> run -> cabin -> calibration -> {config, link} -> core -> platform
# A file may include its own folder and the floors below it, never above; config and link
# never include each other. Only exports may include the public header (zrntelvo.h).
# Every #include "..." of every source and header is checked; a violation is printed as
# file:line: the include, and the script fails. Usage: check-includes.sh [source root]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

folders=(platform core config link calibration cabin run exports)
existing=()
for d in "${folders[@]}"; do [ -d "$d" ] && existing+=("$d"); done
[ ${#existing[@]} -gt 0 ] || { echo "check-includes: no library folder under $root" >&2; exit 2; }

find "${existing[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
  awk '
    BEGIN {
      floor["platform"] = 0; floor["core"] = 1; floor["config"] = 2; floor["link"] = 2
      floor["calibration"] = 3; floor["cabin"] = 4; floor["run"] = 5; floor["exports"] = 6
      bad = 0
    }
    {
      # file:line:text
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      text = substr(rest, length(line) + 2)
      inc = text; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      from = file; sub(/\/.*/, "", from)
      to = inc; sub(/\/.*/, "", to)
      why = ""
      if (inc == "zrntelvo.h") {
        if (from != "exports") why = "only exports/ includes the public header"
      } else if (index(inc, "/") == 0) {
        dir = file; sub(/\/[^\/]*$/, "", dir)
        if (system("test -f \"" dir "/" inc "\"") != 0) why = "not a library header"
      } else if (!(to in floor)) {
        why = "not a library folder"
      } else if (to != from) {
        if (floor[to] > floor[from]) why = to "/ is above " from "/"
        else if (floor[to] == floor[from]) why = "config/ and link/ never include each other"
      }
      if (why != "") {
        gsub(/^[[:space:]]+|[[:space:]]+$/, "", text)
        printf "%s:%s: %s (%s)\n", file, line, text, why
        bad++
      }
    }
    END {
      if (bad > 0) { printf "include order: %d violation(s)\n", bad; exit 1 }
    }
  '
