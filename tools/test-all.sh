#!/usr/bin/env bash
# Checks the include order, installs what is missing, builds every configuration once and
# runs every test: the Release build as packagers make it, a clang build (unit tests only: it is there to
# keep the code free of that compiler's warnings), AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer on the thread-heavy tests, the fuzz targets for
# a bounded time each, the Debian packages in a throw-away root, and the Windows DLLs and kit
# (64- and 32-bit under Wine).
# Warnings are errors in every build. A configuration's tests run while the next one builds,
# the fuzz leg beside the packages and Windows legs (its runs take a set time, and those legs
# leave cores idle while they install, start Wine and wait).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZRN_JOBS:-$(nproc)}  # ZRN_JOBS caps the parallel jobs on a shared machine
export ZRN_JOBS=$jobs
begun=$SECONDS

echo "== include order"
bash tools/check-includes.sh

bash tools/add-architectures.sh tools/build-packages.txt tools/windows-packages.txt tools/hosts-packages.txt
bash tools/install-packages.sh tools/build-packages.txt tools/windows-packages.txt tools/hosts-packages.txt
bash tools/install-web.sh

# Each configuration's tests run while the next one builds: much of a test's time is spent
# waiting for frames and threads, which leaves cores to a build.
configure_build() {  # name, extra cmake args... (a later -DCMAKE_BUILD_TYPE wins)
  local name=$1; shift
  local dir="$root/build/$name"
  local started=$SECONDS
  echo "== $name: configure and build"
  # Line tables (-g1) are all the sanitizers' reports need; full debug information made
  # these builds a third slower.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_WERROR=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@" >/dev/null
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build-output.txt" 2>&1; then
    cat "$dir/build-output.txt"
    echo "== $name: BUILD FAILED" >&2
    exit 1
  fi
  echo "== $name: built in $((SECONDS - started)) s"
}
testing=""  # the configuration whose tests run in the background, and their ctest
testing_pid=0
start_tests() {  # name, extra ctest arguments... (none: every test)
  local dir="$root/build/$1"
  testing=$1
  shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "$@" >"$dir/ctest-output.txt" 2>&1 &
  testing_pid=$!
}
finish_tests() {  # waits for the tests in the background and reports them
  [ -n "$testing" ] || return 0
  local dir="$root/build/$testing" rc=0
  wait "$testing_pid" || rc=$?
  testing_pid=0
  if [ "$rc" -ne 0 ]; then
    # the failures with their output, without the lines of the tests that passed
    grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$dir/ctest-output.txt"
    echo "== $testing: TESTS FAILED" >&2
    exit 1
  fi
  grep -E '^[0-9]+% tests passed|^Total Test time' "$dir/ctest-output.txt"
  echo "== $testing: tested"
  testing=""
}
fuzz=0
# A failure ends what still runs in the background.
trap 'for p in "$testing_pid" "$fuzz"; do [ "$p" -eq 0 ] || kill "$p" 2>/dev/null || true; done' EXIT

configure_build release -DCMAKE_BUILD_TYPE=Release
start_tests release
CC=clang-14 CXX=clang++-14 configure_build clang
finish_tests
start_tests clang -L '^unit$'
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_build asan -DZRN_SANITIZE=address -DZRN_BUILD_BENCH=OFF
finish_tests
start_tests asan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
configure_build tsan -DZRN_SANITIZE=thread -DZRN_BUILD_BENCH=OFF "-DZRN_TEST_SETS=threads;e2e"
finish_tests
start_tests tsan

# The packages and Windows legs bind the library's fixed ports too: beside the
# ThreadSanitizer tests only where each runs in a network namespace of its own.
[ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null || finish_tests
mkdir -p build
bash tools/fuzz.sh >build/fuzz-output.txt 2>&1 &
fuzz=$!
bash tests/packages/test-packages.sh
bash tools/windows-leg.sh
finish_tests
fuzzed=0
wait "$fuzz" || fuzzed=$?
fuzz=0
if [ "$fuzzed" -ne 0 ]; then cat build/fuzz-output.txt; else grep -E '^== fuzz: ' build/fuzz-output.txt; fi
[ "$fuzzed" -eq 0 ] || exit 1
echo "== all tests passed in $((SECONDS - begun)) s"
