#!/usr/bin/env bash
# Installs what is missing, builds every configuration once and runs every test:
# the normal build, AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer on the
# thread-heavy tests, and the Windows DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

need=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev)
[ -f tools/windows-packages.txt ] && mapfile -t -O ${#need[@]} need < <(grep -v '^#' tools/windows-packages.txt)
missing=()
for p in "${need[@]}"; do
  [ -n "$p" ] || continue
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  if [ "$(id -u)" = 0 ]; then
    [ -n "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -print -quit 2>/dev/null)" ] || apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null || {
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null; }
  else
    echo "missing packages and not root: ${missing[*]}" >&2
    exit 1
  fi
fi

configure_build_test() {  # name, extra cmake args...
  local name=$1; shift
  echo "== $name: configure and build"
  cmake -S "$root" -B "$root/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$root/build/$name" -j "$jobs"
  echo "== $name: test"
  ctest --test-dir "$root/build/$name" -j "$jobs" --output-on-failure --timeout 300
}

configure_build_test release
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_build_test asan -DZRN_SANITIZE=address -DZRN_BUILD_BENCH=OFF
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
configure_build_test tsan -DZRN_SANITIZE=thread -DZRN_BUILD_BENCH=OFF "-DZRN_TEST_SETS=threads;e2e"

if [ -x tools/windows-leg.sh ]; then
  tools/windows-leg.sh
fi
echo "== all tests passed"
