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
echo "== packages installed at $((SECONDS - begun)) s"

# One compiler cache for every build of this run, the tests' own builds and the packages and
# Windows legs included: where two configurations compile an object with the same command
# (the packages leg and configure_without_tests the Release build's, the Windows DLL as users
# build it the test programs'), it is compiled once. A fresh clone starts it empty. Paths are
# hashed relative to the build folder, so folders at one depth (build/NAME) share objects;
# the compiler's own dependency output spares running the preprocessor twice.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_DIR=$root/build/ccache CCACHE_BASEDIR=$root CCACHE_DEPEND=1
fi

# Each configuration's tests run while the next one builds: much of a test's time is spent
# waiting for frames and threads, which leaves cores to a build.
configure_build() {  # name, extra cmake args... (a later -DCMAKE_BUILD_TYPE wins)
  local name=$1; shift
  local dir="$root/build/$name"
  local started=$SECONDS
  echo "== $name: configure and build, at $((SECONDS - begun)) s"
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
  echo "== $testing: tested (the real time above), at $((SECONDS - begun)) s"
  testing=""
}
fuzz=0
# A failure ends what still runs in the background.
trap 'for p in "$testing_pid" "$fuzz"; do [ "$p" -eq 0 ] || kill "$p" 2>/dev/null || true; done' EXIT

configure_build release -DCMAKE_BUILD_TYPE=Release
start_tests release
# clang's warnings come from its front end alone, whatever the optimisation: unoptimised
# and without debug information it compiles in half the time of -O2 -g1 (clang's optimised
# code is tested by the fuzz leg).
CC=clang-14 CXX=clang++-14 configure_build clang "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG"
finish_tests
start_tests clang -L '^unit$'
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sanitizers at -O1, as their own documentation advises: every access is still
# instrumented (fewer are optimised away than at -O2), and it compiles in less time.
sanitized=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
configure_build asan -DZRN_SANITIZE=address -DZRN_BUILD_BENCH=OFF "${sanitized[@]}"
finish_tests
start_tests asan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
configure_build tsan -DZRN_SANITIZE=thread -DZRN_BUILD_BENCH=OFF "-DZRN_TEST_SETS=threads;e2e" "${sanitized[@]}"
finish_tests
start_tests tsan

# The packages and Windows legs bind the library's fixed ports too: beside the
# ThreadSanitizer tests only where each runs in a network namespace of its own.
[ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null || finish_tests
mkdir -p build
echo "== fuzz (in the background), packages and windows: at $((SECONDS - begun)) s"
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
