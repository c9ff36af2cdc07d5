#!/usr/bin/env bash
# Checks the include order, installs what is missing, builds every configuration once and
# runs every test: the Release build as packagers make it, a clang build (unit tests only: it is there to
# keep the code free of that compiler's warnings), AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer on the thread-heavy tests, the fuzz targets for
# a bounded time each, and the Windows DLLs (64-bit under Wine, 32-bit built and checked).
# Warnings are errors in every build. The fuzz leg runs beside the Windows leg: its runs
# take a set time whatever else the cores do, and the Windows leg leaves cores idle while
# Wine starts and waits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZRN_JOBS:-$(nproc)}  # ZRN_JOBS caps the parallel jobs on a shared machine
export ZRN_JOBS=$jobs
begun=$SECONDS

echo "== include order"
bash tools/check-includes.sh

bash tools/install-packages.sh tools/build-packages.txt tools/windows-packages.txt tools/hosts-packages.txt
bash tools/install-web.sh

# ctest_select: extra ctest arguments for the next configuration (empty: every test).
ctest_select=()
configure_build_test() {  # name, extra cmake args... (a later -DCMAKE_BUILD_TYPE wins)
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
  echo "== $name: built in $((SECONDS - started)) s; test"
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "${ctest_select[@]}" \
    >"$dir/ctest-output.txt" 2>&1; then
    # the failures with their output, without the lines of the tests that passed
    grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$dir/ctest-output.txt"
    echo "== $name: TESTS FAILED" >&2
    exit 1
  fi
  grep -E '^[0-9]+% tests passed|^Total Test time' "$dir/ctest-output.txt"
  echo "== $name: done in $((SECONDS - started)) s"
}

configure_build_test release -DCMAKE_BUILD_TYPE=Release
ctest_select=(-L '^unit$')
CC=clang-14 CXX=clang++-14 configure_build_test clang
ctest_select=()
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_build_test asan -DZRN_SANITIZE=address -DZRN_BUILD_BENCH=OFF
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
configure_build_test tsan -DZRN_SANITIZE=thread -DZRN_BUILD_BENCH=OFF "-DZRN_TEST_SETS=threads;e2e"
unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

mkdir -p build
bash tools/fuzz.sh >build/fuzz-output.txt 2>&1 &
fuzz=$!
windows=0
bash tools/windows-leg.sh || windows=$?
fuzzed=0
wait "$fuzz" || fuzzed=$?
if [ "$fuzzed" -ne 0 ]; then cat build/fuzz-output.txt; else grep -E '^== fuzz: ' build/fuzz-output.txt; fi
[ "$windows" -eq 0 ] && [ "$fuzzed" -eq 0 ] || exit 1
echo "== all tests passed in $((SECONDS - begun)) s"
