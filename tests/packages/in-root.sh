#!/usr/bin/env bash
# Runs inside the throw-away root (tests/packages/test-packages.sh), in /tmp/t with the
# packages beside it: install, build a host two ways, run it against the installed
# simulator, purge.
set -euo pipefail
cd /tmp/t
die() { echo "in the throw-away root: $*" >&2; exit 1; }
quietly() { "$@" >/tmp/t/out.txt 2>&1 || { cat /tmp/t/out.txt; die "$*"; }; }
names=$(for d in ./*.deb; do dpkg-deb -f "$d" Package; done)
for p in $names; do
  ! dpkg -s "$p" >/dev/null 2>&1 || die "$p is installed before the test"
done
quietly dpkg -i ./*.deb
echo "installed: $(echo $names)"

# find_package, with the major number as users ask for it
quietly cmake -S . -B find-package -DCMAKE_BUILD_TYPE=Release -DHOST_SOURCE=/tmp/t/consumer.c \
  -DREQUESTED_VERSION=1 "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"
quietly cmake --build find-package
# pkg-config: the real prefix, and nothing a compiler would be given twice
[ "$(pkg-config --variable=prefix zrntelvo)" = /usr ] || die "zrntelvo.pc: prefix $(pkg-config --variable=prefix zrntelvo)"
cflags=$(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config --cflags zrntelvo | xargs)
[ "$cflags" = "-I/usr/include" ] || die "zrntelvo.pc: cflags $cflags"
# shellcheck disable=SC2046  # the flags are words
quietly gcc -std=c99 -Wall -Wextra -Werror consumer.c $(pkg-config --cflags --libs zrntelvo) -o pkg-config-host
for host in find-package/consumer pkg-config-host; do
  # Read whole before it is searched: grep -q leaving early would fail ldd under pipefail.
  libs=$(ldd "$host")
  grep -q -E 'libzrntelvo\.so\.1 => (/usr)?/lib/[^ ]+/libzrntelvo\.so\.1 ' <<<"$libs" ||
    die "$host does not load the installed library: $libs"
done

# One panel for the installed simulator, which the host drives.
printf '%s\r\n' '[HW_SETTINGS]' 'MODULE_NUMBER=1' '[IP_SETTINGS]' 'IP_0=127.0.0.23' '[VP_MAP_SETTINGS]' \
  'IP_0_TYPE=0' 'IP_0_NAME=PANEL' 'IP_0_BO=LAMP,0' 'IP_0_BI=KEY,0' 'IP_0_AI=' 'IP_0_PWM=' 'IP_0_RELAY=HORN' \
  '[OTHER_SETTINGS]' 'FORCED_MODE=false' 'COMM_MODE=0' >cabin.ini
quietly zrntelvo-check cabin.ini
for host in find-package/consumer pkg-config-host; do
  zrntelvo-sim cabin.ini --print --seconds 60 >sim.txt 2>&1 &
  sim=$!
  for _ in $(seq 100); do grep -q 'modules from' sim.txt && break; sleep 0.1; done
  grep -q 'modules from' sim.txt || { kill $sim; die "the simulator did not start: $(cat sim.txt)"; }
  timeout 60 "./$host" cabin.ini || { kill $sim; die "$host failed"; }
  sleep 1.2  # one more report of the simulator's
  kill -INT $sim
  wait $sim || true
  grep -q 'LAMP=1 HORN=1' sim.txt || die "the simulator never saw LAMP and HORN on from $host: $(tail -3 sim.txt)"
done
echo "hosts built with find_package and pkg-config drove the installed simulator"

quietly dpkg --purge $names
for p in $names; do
  ! dpkg -s "$p" >/dev/null 2>&1 || die "$p is still installed"
done
