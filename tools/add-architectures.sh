#!/usr/bin/env bash
# Adds the foreign architectures that the given package lists name (a line "wine32:i386"
# needs i386) and updates the package index once, so that tools/install-packages.sh can
# then install them. Nothing is done when they are there already; needs root otherwise.
set -euo pipefail
have=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
added=()
for arch in $(sed -e 's/#.*//' "$@" | sed -n 's/^[[:space:]]*[^[:space:]:]*:\([a-z0-9]*\)[[:space:]]*$/\1/p' | sort -u); do
  [[ $have == *" $arch "* ]] && continue
  if [ "$(id -u)" != 0 ]; then
    echo "architecture $arch is needed and not root to add it" >&2
    exit 1
  fi
  dpkg --add-architecture "$arch"
  added+=("$arch")
done
[ ${#added[@]} -eq 0 ] && exit 0
echo "== added architectures: ${added[*]}"
apt-get update -qq -o DPkg::Lock::Timeout=300
