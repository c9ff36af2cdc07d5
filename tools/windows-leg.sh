#!/usr/bin/env bash
# The Windows leg: cross-builds ZRNTelvo.dll with mingw-w64 (64-bit, and 64- and 32-bit
# from the top level as users build them, with the tools), checks what the DLLs export and
# import and that the 32-bit exports are cdecl, and runs the Windows test programs under
# Wine: the differential test of the INI reader and the C host program (configuration
# errors, log file, and a cabin played by the Linux module simulator on loopback).
# Fails loudly on any failure. In CI (CI=true) a missing compiler or Wine is a failure;
# elsewhere it prints a SKIPPED line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The cabin test binds the library's fixed ports: the whole leg runs in a private network
# namespace when it may make one, so parallel runs on the machine never meet.
if [ -z "${ZRN_WINDOWS_LEG_ISOLATED:-}" ]; then
  export ZRN_WINDOWS_LEG_ISOLATED=1
  exec bash tools/isolated.sh bash tools/windows-leg.sh "$@"
fi
build=$root/build/mingw
triple=x86_64-w64-mingw32
jobs=${ZRN_JOBS:-$(nproc)}  # ZRN_JOBS caps the parallel jobs on a shared machine
started=$SECONDS

step() { echo "== windows: $*"; }
die() { echo "== windows: FAILED: $*" >&2; exit 1; }
build_quietly() {  # build folder, extra arguments...; the output is shown only on failure
  local dir=$1
  shift
  if ! cmake --build "$dir" -j "$jobs" "$@" >"$dir/build-output.txt" 2>&1; then
    cat "$dir/build-output.txt"
    die "build in $dir"
  fi
}
unavailable() {
  if [ "${CI:-}" = true ]; then die "$1"; fi
  echo "== windows: SKIPPED: $1"
  exit 0
}

command -v $triple-g++ >/dev/null || unavailable "no $triple-g++ (Debian package g++-mingw-w64-x86-64)"
command -v $triple-objdump >/dev/null || unavailable "no $triple-objdump (binutils-mingw-w64-x86-64)"
command -v wine >/dev/null || unavailable "no wine (Debian packages wine and wine64)"
command -v wineserver >/dev/null || unavailable "no wineserver (Debian package wine64)"

step "cross configure and build"
cmake -S "$root/tests/win" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" >/dev/null
build_quietly "$build"
dll=$build/zrntelvo/ZRNTelvo.dll
[ -f "$dll" ] || die "ZRNTelvo.dll was not built"

# The functions a source file of exports/ defines as exports.
defined_exports() { sed -n 's/^extern "C" ZRN_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$@"; }
# exports: undecorated, exactly the built ones, as declared in the public header
check_exports() {  # objdump, DLL
  local dump exported built declared
  dump=$("$1" -p "$2")
  exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  built=$(defined_exports "$root"/exports/*.cpp | sort)
  declared=$(sed -n 's/^ZRN_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$root/include/zrntelvo.h" | sort)
  [ -n "$exported" ] || die "$2 exports nothing"
  diff <(echo "$built") <(echo "$exported") >/dev/null ||
    die "DLL exports differ from the definitions in exports/*.cpp: $(diff <(echo "$built") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"
  diff <(echo "$declared") <(echo "$exported") >/dev/null ||
    die "DLL exports differ from include/zrntelvo.h: $(diff <(echo "$declared") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"
  if grep -q '[@]' <<<"$exported"; then die "decorated export names: $(grep '[@]' <<<"$exported" | tr '\n' ' ')"; fi
  echo "$(wc -l <<<"$exported") exports"
}
# imports: system libraries only (the compiler's runtime is linked in)
check_imports() {  # objdump, programs and DLLs...
  local tool=$1 exe imports bad
  shift
  for exe in "$@"; do
    [ -f "$exe" ] || die "$exe was not built"
    imports=$("$tool" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    bad=$(grep -v -E '^(kernel32|msvcrt|ws2_32|winmm|user32|advapi32|setupapi|hid|ucrtbase|api-ms-win-.*)\.dll$' <<<"$imports" || true)
    [ -z "$bad" ] || die "$(basename "$exe") needs non-system libraries: $(tr '\n' ' ' <<<"$bad")"
  done
}
tools_of() { ls "$root"/tools/*/main.cpp | xargs -n1 dirname | xargs -n1 basename | sed "s|^|$1/zrntelvo-|; s|$|.exe|"; }

step "exports and imports of the test build"
check_exports $triple-objdump "$dll"
check_imports $triple-objdump "$dll" "$build"/zrn_win_*.exe

# The DLL and the tools as users build them: from the top level with the toolchain file
# (tests and benchmarks switch themselves off), warnings as errors.
step "64-bit DLL and tools from the top level"
top64=$root/build/win
cmake -S "$root" -B "$top64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DZRN_WERROR=ON \
  >/dev/null
build_quietly "$top64"
check_exports $triple-objdump "$top64/ZRNTelvo.dll"
check_imports $triple-objdump "$top64/ZRNTelvo.dll" $(tools_of "$top64")

# 32-bit: built and checked, not run (a 32-bit Wine is not installed: see README).
triple32=i686-w64-mingw32
if command -v $triple32-g++ >/dev/null && command -v $triple32-objdump >/dev/null; then
  step "32-bit DLL and tools from the top level"
  top32=$root/build/win32
  cmake -S "$root" -B "$top32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
    -DZRN_WERROR=ON >/dev/null
  build_quietly "$top32"
  check_exports $triple32-objdump "$top32/ZRNTelvo.dll"
  check_imports $triple32-objdump "$top32/ZRNTelvo.dll" $(tools_of "$top32")
  # On 32-bit x86 the compiler's symbol shows the calling convention: cdecl is _name, where
  # stdcall would be _name@bytes and fastcall @name@bytes.
  for src in "$root"/exports/*.cpp; do
    obj=$top32/CMakeFiles/zrn_exports.dir/exports/$(basename "$src").obj
    syms=$($triple32-objdump -t "$obj" | sed -n 's/^\[ *[0-9]*\](sec *[1-9][0-9]*).*(scl *2) .* \([^ ]*\)$/\1/p')
    for name in $(defined_exports "$src"); do
      grep -q -x "_$name" <<<"$syms" || die "$name is not a cdecl function in the 32-bit build: $(tr '\n' ' ' <<<"$syms")"
    done
  done
  echo "every export is cdecl"
  # The C host program, which loads the DLL by name at run time, builds for 32-bit too.
  if ! $triple32-gcc -std=c99 -Wall -Wextra -Werror -I"$root/include" "$root/tests/win/host.c" -static \
    -o "$top32/zrn_win_host.exe" >"$top32/host-build-output.txt" 2>&1; then
    cat "$top32/host-build-output.txt"
    die "32-bit build of the host program"
  fi
  check_imports $triple32-objdump "$top32/zrn_win_host.exe"
elif [ "${CI:-}" = true ]; then
  die "no $triple32-g++ (Debian package g++-mingw-w64-i686)"
else
  echo "== windows: SKIPPED 32-bit: no $triple32-g++ (Debian package g++-mingw-w64-i686)"
fi

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
# The Wine wrapper's note about the 32-bit loader is noise for 64-bit programs.
quiet() { "$@" 2> >(grep -v -e 'wine32 is missing' -e 'multiarch needs' -e 'execute "dpkg' -e 'apt-get install wine32' >&2); }
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the Wine prefix"
  quiet timeout 300 wineboot -i >"$build/wineboot.log" 2>&1 || die "wineboot failed: $(tail -5 "$build/wineboot.log")"
  quiet timeout 120 wineserver -w || true
fi

# Every program runs even after another failed, so one run shows every failure.
failed=()
run_wine() {  # name, seconds, program and arguments...
  local name=$1 seconds=$2
  shift 2
  step "$name"
  if ! (cd "$build" && quiet timeout --kill-after=10 "$seconds" wine "$@"); then
    echo "== windows: FAILED: $name" >&2
    failed+=("$name")
  fi
}

run_wine "platform layer: sockets, threads, time, files, devices" 120 ./zrn_win_platform.exe
run_wine "INI reader against the platform's profile functions" 120 ./zrn_win_profile.exe
run_wine "host program: exports, configuration errors, log file" 120 ./zrn_win_host.exe zrntelvo/ZRNTelvo.dll config
# The cabin: the Linux module simulator plays the modules of the configuration below (a
# type-0 panel on 127.0.0.23, a VIRTUAL module on 127.0.0.24:1704, and a type-0 module on
# 127.0.0.25 that never answers); the host program under Wine drives them through the DLL.
[ -f "$root/tools/sim/main.cpp" ] || die "no module simulator in tools/sim: the cabin test cannot run"
step "native build of the module simulator"
cmake -S "$root" -B "$root/build/win-native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_BUILD_TESTS=OFF \
  -DZRN_BUILD_BENCH=OFF >/dev/null
build_quietly "$root/build/win-native" --target zrntelvo-sim
cabin=$build/cabin
rm -rf "$cabin" && mkdir -p "$cabin"
cabin_config() {  # module count (2, or 3 with the silent GHOST), communication mode
  printf '%s\r\n' '[HW_SETTINGS]' "MODULE_NUMBER=$1" '[IP_SETTINGS]' 'IP_0=127.0.0.23' 'IP_1=127.0.0.24' \
    'IP_2=127.0.0.25' '[VP_MAP_SETTINGS]' 'IP_0_TYPE=0' 'IP_0_NAME=PANEL' 'IP_0_BO=LAMP_A,0,LAMP_B,1' \
    'IP_0_BI=KEY_A,0,KEY_B,0' 'IP_0_AI=LEVER_A,0,10,0,0' 'IP_0_PWM=FAN_A,1' 'IP_0_RELAY=HORN_A' 'IP_1_TYPE=100' \
    'IP_1_NAME=BRIDGE' 'IP_1_PORT=1704' 'IP_1_OUTPUT_SIGNAL_BIN0=VBIT_A' 'IP_1_OUTPUT_SIGNAL_FLOAT0=VFLOAT_A' \
    'IP_1_OUTPUT_SIGNAL_CHAR0=VTEXT_A' 'IP_2_TYPE=0' 'IP_2_NAME=GHOST' 'IP_2_BO=' 'IP_2_BI=' 'IP_2_AI=' 'IP_2_PWM=' \
    'IP_2_RELAY=' '[OTHER_SETTINGS]' 'FORCED_MODE=false' "COMM_MODE=$2"
}
cabin_config 2 0 >"$cabin/cabin.ini"   # one exchange per module
cabin_config 3 1 >"$cabin/ghost.ini"   # send to all, receive all
# USB on, two joystick bindings: with no joystick under Wine each is logged unmatched.
printf '%s\r\n' 'USB_ENABLED=true' 'JOYSTICK0_DEVICE=046d:c29b serial=W-77' 'JOYSTICK1_DEVICE=0eb7:1839' \
  >>"$cabin/ghost.ini"
"$root/build/win-native/zrntelvo-sim" "$cabin/ghost.ini" --silent 2 --print --seconds 150 >"$cabin/sim.out" 2>&1 &
sim=$!
stop_sim() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
trap 'stop_sim; cleanup' EXIT
for _ in $(seq 100); do grep -q 'modules from' "$cabin/sim.out" && break; kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
grep -q 'modules from' "$cabin/sim.out" || die "the module simulator did not start: $(cat "$cabin/sim.out")"
before=${#failed[@]}
run_wine "host program: a cabin against the module simulator" 180 ./zrn_win_host.exe zrntelvo/ZRNTelvo.dll cabin \
  "$(winepath -w "$cabin/cabin.ini" 2>/dev/null)" "$(winepath -w "$cabin/ghost.ini" 2>/dev/null)"
cabin_failed=$((${#failed[@]} - before))  # the simulator's reports are checked only after a good run
run_wine "host program: the process ends without close while the threads cycle" 60 ./zrn_win_host.exe \
  zrntelvo/ZRNTelvo.dll exit "$(winepath -w "$cabin/cabin.ini" 2>/dev/null)"
stop_sim
# What the modules received, from the simulator's reports: the outputs off (LAMP_B inverted,
# so BO 01), then on (BO 10, FAN_A 0.5 of 1023 = 511, HORN_A 1; the virtual bit, float and
# a Windows-1252 text).
seen() {  # pattern, what
  if ! LC_ALL=C grep -a -q -- "$1" "$cabin/sim.out"; then
    echo "== windows: FAILED: the simulator never saw $2; its last reports:" >&2
    tail -4 "$cabin/sim.out" >&2
    failed+=("simulator saw $2")
  fi
}
if [ "$cabin_failed" -eq 0 ]; then
  seen 'PANEL .* BO 0100000000000000  PWM 0  RELAY 0' "the panel's outputs off"
  seen 'PANEL .* BO 1000000000000000  PWM 511  RELAY 1' "the panel's outputs on"
  seen 'BRIDGE .* BITS 0000000000000000 FLOAT 0.000 .* TEXT "off"' "the virtual outputs off"
  seen "BRIDGE .* BITS 0000000000000001 FLOAT 0.250 .* TEXT \"Se$(printf '\xf1')al 1\"" "the virtual outputs on"
fi
[ ${#failed[@]} -eq 0 ] || die "${#failed[@]} checks failed: $(printf '[%s] ' "${failed[@]}")"
step "passed in $((SECONDS - started)) s"
