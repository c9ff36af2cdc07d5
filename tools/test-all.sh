#!/usr/bin/env bash
# Checks the include order, installs what is missing, builds every configuration once and
# runs every test: the Release build as packagers make it, a clang build (unit tests only: it is there to
# keep the code free of that compiler's warnings), AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer on the thread-heavy tests, the fuzz targets for
# a bounded time each, the Debian packages in a throw-away root, and the Windows DLLs and kit
# (64- and 32-bit under Wine).
# Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZRN_JOBS:-$(nproc)}  # ZRN_JOBS caps the parallel jobs on a shared machine

echo "== include order"
bash tools/check-includes.sh

bash tools/add-architectures.sh tools/build-packages.txt tools/windows-packages.txt tools/hosts-packages.txt
bash tools/install-packages.sh tools/build-packages.txt tools/windows-packages.txt tools/hosts-packages.txt
bash tools/install-web.sh

# ctest_select: extra ctest arguments for the next configuration (empty: every test).
ctest_select=()
configure_build_test() {  # name, extra cmake args... (a later -DCMAKE_BUILD_TYPE wins)
  local name=$1; shift
  local dir="$root/build/$name"
  local started=$SECONDS
  echo "== $name: configure and build"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_WERROR=ON "$@" >/dev/null
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build-output.txt" 2>&1; then
    cat "$dir/build-output.txt"
    echo "== $name: BUILD FAILED" >&2
    exit 1
  fi
  echo "== $name: test"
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

bash tools/fuzz.sh
bash tests/packages/test-packages.sh
bash tools/windows-leg.sh
echo "== all tests passed"
