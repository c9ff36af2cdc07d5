#!/usr/bin/env bash
# Installs the Debian packages named in the given lists (one a line, "#" starts a comment)
# that are not installed yet. Needs root when anything is missing.
set -euo pipefail
missing=()
for list in "$@"; do
  while read -r p; do
    p=${p%%#*}
    p=${p//[[:space:]]/}
    [ -n "$p" ] || continue
    # installed for any architecture (dpkg -s refuses a name installed for two)
    status=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "$p" 2>/dev/null || true)
    [[ $'\n'$status == *$'\n'ii* ]] || missing+=("$p")
  done <"$list"
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "== installing: ${missing[*]}"
if [ "$(id -u)" != 0 ]; then
  echo "missing packages and not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (an unattended upgrade, a second test command) may hold their locks:
# apt-get waits for dpkg's (DPkg::Lock::Timeout), and a run that still finds a lock held
# (the package lists' one, which it does not wait for) is tried again, for ten minutes.
apt_get() {
  local out
  for _ in $(seq 120); do
    if out=$(apt-get -qq -o DPkg::Lock::Timeout=600 "$@" 2>&1 >/dev/null); then return 0; fi
    case $out in
      *"Could not get lock"* | *"Unable to lock"*) sleep 5 ;;
      *) break ;;
    esac
  done
  echo "$out" >&2
  return 1
}
[ -n "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -print -quit 2>/dev/null)" ] || apt_get update
apt_get install -y "${missing[@]}" || { apt_get update && apt_get install -y "${missing[@]}"; }
