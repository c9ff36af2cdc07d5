#!/usr/bin/env bash
# The Windows leg: cross-builds ZRNTelvo.dll with mingw-w64, 64- and 32-bit, the test
# programs and, from the top level as users build them, the DLLs with the tools; checks
# what the DLLs export and import, that the 32-bit exports are cdecl and that the tools
# export nothing; makes the Windows kit (one zip with both architectures, import libraries
# for mingw-w64 and Visual Studio) and checks it; and runs under Wine, for each
# architecture, the differential test of the INI reader, the C host program (configuration
# errors, log file, and a cabin played by the Linux module simulator on loopback), a host
# linked by lld-link against the Visual Studio import library, hosts linked through the
# kit's pkg-config file and CMake package, and the monitor serving its dashboard to the
# Linux side.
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

command -v x86_64-w64-mingw32-g++ >/dev/null || unavailable "no x86_64-w64-mingw32-g++ (Debian package g++-mingw-w64-x86-64)"
command -v x86_64-w64-mingw32-objdump >/dev/null || unavailable "no x86_64-w64-mingw32-objdump (binutils-mingw-w64-x86-64)"
command -v wine >/dev/null || unavailable "no wine (Debian packages wine and wine64)"
command -v wineserver >/dev/null || unavailable "no wineserver (Debian package wine64)"
# The architectures of this run: 64-bit always; 32-bit with its compiler, run with Wine's
# 32-bit loader (Debian's wine32 from the i386 architecture: tools/add-architectures.sh).
all_bits=(64)
if command -v i686-w64-mingw32-g++ >/dev/null && command -v i686-w64-mingw32-objdump >/dev/null; then
  all_bits+=(32)
elif [ "${CI:-}" = true ]; then
  die "no i686-w64-mingw32-g++ (Debian package g++-mingw-w64-i686)"
else
  echo "== windows: SKIPPED 32-bit: no i686-w64-mingw32-g++ (Debian package g++-mingw-w64-i686)"
fi
run_bits=("${all_bits[@]}")
if [ ${#all_bits[@]} -eq 2 ] && ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  [ "${CI:-}" = true ] && die "no 32-bit Wine (Debian package wine32:i386)"
  echo "== windows: SKIPPED running the 32-bit programs: no wine32:i386 (tools/add-architectures.sh, then wine32)"
  run_bits=(64)
fi
# Per architecture: the mingw-w64 triple, the kit's folder, the MSVC target and machine.
triple_of() { [ "$1" = 64 ] && echo x86_64-w64-mingw32 || echo i686-w64-mingw32; }
arch_of() { [ "$1" = 64 ] && echo x86_64 || echo x86; }
tests_of() { [ "$1" = 64 ] && echo "$root/build/mingw" || echo "$root/build/mingw32"; }
top_of() { [ "$1" = 64 ] && echo "$root/build/win" || echo "$root/build/win32"; }
toolchain_of() { echo "$root/cmake/toolchain-mingw$1.cmake"; }

# The functions a source file of exports/ defines as exports.
defined_exports() { sed -n 's/^extern "C" ZRN_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$@"; }
declared=$(sed -n 's/^ZRN_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$root/include/zrntelvo.h" | sort)
exported_by() { "$1" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort; }
# exports: undecorated, exactly the built ones, as declared in the public header
check_exports() {  # objdump, DLL
  local exported built
  exported=$(exported_by "$1" "$2")
  built=$(defined_exports "$root"/exports/*.cpp | sort)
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
    bad=$(grep -v -E '^(kernel32|msvcrt|ws2_32|mswsock|winmm|user32|advapi32|setupapi|hid|ucrtbase|api-ms-win-.*)\.dll$' <<<"$imports" || true)
    [ -z "$bad" ] || die "$(basename "$exe") needs non-system libraries: $(tr '\n' ' ' <<<"$bad")"
  done
}
tools_of() { ls "$root"/tools/*/main.cpp | xargs -n1 dirname | xargs -n1 basename | sed "s|^|$1/zrntelvo-|; s|$|.exe|"; }

for bits in "${all_bits[@]}"; do
  triple=$(triple_of "$bits")
  tests=$(tests_of "$bits")
  step "$bits-bit test programs: cross configure and build"
  # Release with warnings as errors, as the DLL and the tools are built below: the library's
  # objects are then compiled once for both (the compiler cache of tools/test-all.sh).
  cmake -S "$root/tests/win" -B "$tests" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRN_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$bits")" >/dev/null
  build_quietly "$tests"
  [ -f "$tests/zrntelvo/ZRNTelvo.dll" ] || die "ZRNTelvo.dll was not built"
  check_exports "$triple-objdump" "$tests/zrntelvo/ZRNTelvo.dll"
  check_imports "$triple-objdump" "$tests/zrntelvo/ZRNTelvo.dll" "$tests"/zrn_win_*.exe

  # The DLL and the tools as users build them: from the top level with the toolchain file
  # (tests and benchmarks switch themselves off), warnings as errors.
  top=$(top_of "$bits")
  step "$bits-bit DLL and tools from the top level"
  cmake -S "$root" -B "$top" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$bits")" -DZRN_WERROR=ON >/dev/null
  build_quietly "$top"
  check_exports "$triple-objdump" "$top/ZRNTelvo.dll"
  check_imports "$triple-objdump" "$top/ZRNTelvo.dll" $(tools_of "$top")
  # The tools link the library in: they export nothing and have no import library.
  for exe in $(tools_of "$top"); do
    [ -z "$(exported_by "$triple-objdump" "$exe")" ] || die "$(basename "$exe") exports functions"
  done
  implibs=$(cd "$top" && ls ./*.dll.a)
  [ "$implibs" = ./libZRNTelvo.dll.a ] || die "import libraries other than the DLL's: $(echo $implibs)"
  echo "the tools export nothing"
  # The import library for Visual Studio names exactly the header's functions.
  command -v llvm-nm >/dev/null || unavailable "no llvm-nm (Debian package llvm)"
  [ -f "$top/ZRNTelvo.lib" ] || die "no ZRNTelvo.lib (llvm-dlltool, Debian package llvm)"
  in_lib=$(llvm-nm "$top/ZRNTelvo.lib" | sed -n 's/^.* T __imp_//p' | sed "$([ "$bits" = 32 ] && echo 's/^_//')" | sort)
  [ "$in_lib" = "$declared" ] ||
    die "ZRNTelvo.lib differs from include/zrntelvo.h: $(diff <(echo "$declared") <(echo "$in_lib") | grep '^[<>]' | tr '\n' ' ')"
  echo "ZRNTelvo.lib: $(wc -l <<<"$in_lib") exports"

  # A host compiled for the MSVC target and linked by lld-link against ZRNTelvo.lib and a
  # kernel32 import library made the same way (no Windows SDK needed); it runs below.
  command -v lld-link >/dev/null || unavailable "no lld-link (Debian package lld)"
  msvc=$top/msvc-host
  rm -rf "$msvc" && mkdir -p "$msvc"
  if [ "$bits" = 64 ]; then
    target=x86_64-pc-windows-msvc machine=i386:x86-64 lld_machine=x64 exit_process=ExitProcess
  else
    target=i686-pc-windows-msvc machine=i386 lld_machine=x86 exit_process=ExitProcess@4
  fi
  printf 'LIBRARY kernel32.dll\nEXPORTS\n  %s\n' "$exit_process" >"$msvc/kernel32.def"
  llvm-dlltool -m "$machine" -k -d "$msvc/kernel32.def" -l "$msvc/kernel32.lib"
  clang-14 --target="$target" -c -O1 -ffreestanding -fno-stack-protector -Wall -Wextra -Werror -I"$root/include" \
    "$root/tests/win/msvc_host.c" -o "$msvc/msvc_host.obj" || die "compiling the MSVC host ($target)"
  lld-link /nologo /machine:$lld_machine /entry:mainCRTStartup /subsystem:console /nodefaultlib \
    "$msvc/msvc_host.obj" "$top/ZRNTelvo.lib" "$msvc/kernel32.lib" /out:"$msvc/msvc_host.exe" ||
    die "lld-link of a host against ZRNTelvo.lib ($bits-bit)"
  cp "$top/ZRNTelvo.dll" "$msvc/"
  echo "a host links against ZRNTelvo.lib with lld-link"
done

if [ -d "$root/build/win32" ] && [[ " ${all_bits[*]} " == *" 32 "* ]]; then
  # On 32-bit x86 the compiler's symbol shows the calling convention: cdecl is _name, where
  # stdcall would be _name@bytes and fastcall @name@bytes.
  for src in "$root"/exports/*.cpp; do
    obj=$root/build/win32/CMakeFiles/zrn_exports.dir/exports/$(basename "$src").obj
    syms=$(i686-w64-mingw32-objdump -t "$obj" | sed -n 's/^\[ *[0-9]*\](sec *[1-9][0-9]*).*(scl *2) .* \([^ ]*\)$/\1/p')
    for name in $(defined_exports "$src"); do
      grep -q -x "_$name" <<<"$syms" || die "$name is not a cdecl function in the 32-bit build: $(tr '\n' ' ' <<<"$syms")"
    done
  done
  echo "every export is cdecl"
fi

# The kit: one zip, each architecture a prefix of its own (x86_64/, x86/: bin, lib, include),
# and the binding and the pages for Windows developers once. CPack installs every build's
# components into it.
step "the Windows kit"
projects=()
for bits in "${all_bits[@]}"; do
  for component in runtime dev tools; do
    projects+=("$(top_of "$bits")" ZRNTelvo "$component" "/$(arch_of "$bits")")
  done
done
projects+=("$(top_of 64)" ZRNTelvo kit /)
kit_build=$root/build/win/packages
rm -rf "$kit_build"
(IFS=';' && cd "$root/build/win" && cpack -G ZIP -D "CPACK_INSTALL_CMAKE_PROJECTS=${projects[*]}" \
  >"$root/build/win/cpack-output.txt" 2>&1) || { cat "$root/build/win/cpack-output.txt"; die "cpack -G ZIP"; }
zip=$(ls "$kit_build"/ZRNTelvo-*-windows.zip)
kit=$root/build/win-kit
rm -rf "$kit" && mkdir -p "$kit"
(cd "$kit" && cmake -E tar xf "$zip")
kit=$(ls -d "$kit"/ZRNTelvo-*-windows)
for f in bindings/csharp/ZRNTelvo.cs docs/unity.md docs/visual-studio.md docs/host-csharp.md copyright; do
  [ -f "$kit/$f" ] || die "the kit has no $f"
done
for bits in "${all_bits[@]}"; do
  a=$kit/$(arch_of "$bits")
  for f in bin/ZRNTelvo.dll lib/libZRNTelvo.dll.a lib/ZRNTelvo.lib include/zrntelvo.h lib/pkgconfig/zrntelvo.pc \
    lib/cmake/ZRNTelvo/ZRNTelvoConfig.cmake $(tools_of bin); do
    [ -f "$a/$f" ] || die "the kit has no $(arch_of "$bits")/$f"
  done
  format=$("$(triple_of "$bits")-objdump" -f "$a/bin/ZRNTelvo.dll" | sed -n 's/.*file format //p')
  [ "$format" = "$([ "$bits" = 64 ] && echo pei-x86-64 || echo pei-i386)" ] ||
    die "$(arch_of "$bits")/bin/ZRNTelvo.dll is $format"
  # A mingw-w64 host linked through the kit's pkg-config file, against the import library.
  flags=$(PKG_CONFIG_LIBDIR=$a/lib/pkgconfig pkg-config --cflags --libs zrntelvo) || die "pkg-config in the kit"
  pc_host=$a/pc-host
  mkdir -p "$pc_host"
  # shellcheck disable=SC2086  # the flags are words
  "$(triple_of "$bits")-gcc" -std=c99 -Wall -Wextra -Werror "$root/tests/install/host.c" $flags -static-libgcc \
    -o "$pc_host/pc_host.exe" || die "linking a host through the kit's zrntelvo.pc ($flags)"
  cp "$a/bin/ZRNTelvo.dll" "$pc_host/"
  # And through the kit's CMake package (a cross toolchain searches only its own root, so
  # the package is named by its folder).
  cmake_host=$a/cmake-host
  cmake -S "$root/tests/install/consumer" -B "$cmake_host" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$bits")" \
    -DZRNTelvo_DIR="$a/lib/cmake/ZRNTelvo" -DHOST_SOURCE="$root/tests/install/host.c" -DREQUESTED_VERSION=1 \
    "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror" "-DCMAKE_EXE_LINKER_FLAGS=-static-libgcc" >/dev/null ||
    die "find_package(ZRNTelvo 1) in the kit ($(arch_of "$bits"))"
  build_quietly "$cmake_host"
  cp "$a/bin/ZRNTelvo.dll" "$cmake_host/"
done
echo "$(basename "$zip"): $(du -k "$zip" | cut -f1) kB, $(cmake -E tar tf "$zip" | grep -c -v '/$') files"

export WINEPREFIX=$root/build/mingw/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT
# A prefix made before the 32-bit Wine was installed cannot run 32-bit programs: made anew.
wow64_marker=$WINEPREFIX/zrn-made-with-wine32
if [[ " ${run_bits[*]} " == *" 32 "* ]] && [ -f "$WINEPREFIX/system.reg" ] && [ ! -f "$wow64_marker" ]; then
  rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the Wine prefix"
  mkdir -p "$(dirname "$WINEPREFIX")"
  timeout 300 wineboot -i >"$root/build/mingw/wineboot.log" 2>&1 ||
    die "wineboot failed: $(tail -5 "$root/build/mingw/wineboot.log")"
  timeout 120 wineserver -w || true
  if [[ " ${run_bits[*]} " == *" 32 "* ]]; then touch "$wow64_marker"; fi
fi

# Every program runs even after another failed, so one run shows every failure.
failed=()
run_wine() {  # name, folder, seconds, program and arguments...
  local name=$1 dir=$2 seconds=$3
  shift 3
  step "$name"
  if ! (cd "$dir" && timeout --kill-after=10 "$seconds" wine "$@"); then
    echo "== windows: FAILED: $name" >&2
    failed+=("$name")
  fi
}

# The cabin: the Linux module simulator plays the modules of the configuration below (a
# type-0 panel on 127.0.0.23, a VIRTUAL module on 127.0.0.24:1704, and a type-0 module on
# 127.0.0.25 that never answers); the programs under Wine drive them through the DLL.
[ -f "$root/tools/sim/main.cpp" ] || die "no module simulator in tools/sim: the cabin test cannot run"
step "native build of the module simulator"
# (Release with warnings as errors, as the test command's Release build: its objects.)
cmake -S "$root" -B "$root/build/win-native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRN_WERROR=ON -DZRN_BUILD_TESTS=OFF \
  -DZRN_BUILD_BENCH=OFF >/dev/null
build_quietly "$root/build/win-native" --target zrntelvo-sim
cabin_config() {  # module count (2, or 3 with the silent GHOST), communication mode
  printf '%s\r\n' '[HW_SETTINGS]' "MODULE_NUMBER=$1" '[IP_SETTINGS]' 'IP_0=127.0.0.23' 'IP_1=127.0.0.24' \
    'IP_2=127.0.0.25' '[VP_MAP_SETTINGS]' 'IP_0_TYPE=0' 'IP_0_NAME=PANEL' 'IP_0_BO=LAMP_A,0,LAMP_B,1' \
    'IP_0_BI=KEY_A,0,KEY_B,0' 'IP_0_AI=LEVER_A,0,10,0,0' 'IP_0_PWM=FAN_A,1' 'IP_0_RELAY=HORN_A' 'IP_1_TYPE=100' \
    'IP_1_NAME=BRIDGE' 'IP_1_PORT=1704' 'IP_1_OUTPUT_SIGNAL_BIN0=VBIT_A' 'IP_1_OUTPUT_SIGNAL_FLOAT0=VFLOAT_A' \
    'IP_1_OUTPUT_SIGNAL_CHAR0=VTEXT_A' 'IP_2_TYPE=0' 'IP_2_NAME=GHOST' 'IP_2_BO=' 'IP_2_BI=' 'IP_2_AI=' 'IP_2_PWM=' \
    'IP_2_RELAY=' '[OTHER_SETTINGS]' 'FORCED_MODE=false' "COMM_MODE=$2"
}
make_cabin() {  # folder
  rm -rf "$1" && mkdir -p "$1"
  cabin_config 2 0 >"$1/cabin.ini"   # one exchange per module
  cabin_config 3 1 >"$1/ghost.ini"   # send to all, receive all
  # USB on, two joystick bindings: with no joystick under Wine each is logged unmatched.
  printf '%s\r\n' 'USB_ENABLED=true' 'JOYSTICK0_DEVICE=046d:c29b serial=W-77' 'JOYSTICK1_DEVICE=0eb7:1839' \
    >>"$1/ghost.ini"
}
sim=
start_sim() {  # report file
  "$root/build/win-native/zrntelvo-sim" "$cabin/ghost.ini" --silent 2 --print --seconds 240 >"$1" 2>&1 &
  sim=$!
  for _ in $(seq 100); do grep -q 'modules from' "$1" && break; kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
  grep -q 'modules from' "$1" || die "the module simulator did not start: $(cat "$1")"
}
stop_sim() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  sim=
}
trap 'stop_sim; cleanup' EXIT
seen() {  # report file, pattern, what
  if ! LC_ALL=C grep -a -q -- "$2" "$1"; then
    echo "== windows: FAILED: the simulator never saw $3; its last reports:" >&2
    tail -4 "$1" >&2
    failed+=("simulator saw $3")
  fi
}
# The monitor under Wine runs the cabin and serves its dashboard; the Linux side reads the
# page and the API and switches a lamp on through it, which the simulator must see.
dashboard() {  # bits, monitor program, simulator report file
  local out=$cabin/monitor$1.txt url token before=${#failed[@]}
  step "$1-bit monitor: the dashboard to the Linux side"
  (cd "$cabin" && exec timeout --kill-after=10 90 wine "$2" --host cabin.ini --http 127.0.0.1:8471 --seconds 60 \
    </dev/null >"$out" 2>&1) &
  local monitor=$!
  for _ in $(seq 300); do grep -q '^dashboard: ' "$out" && break; kill -0 $monitor 2>/dev/null || break; sleep 0.1; done
  url=$(sed -n 's/^dashboard: \(http[^ ]*\).*/\1/p' "$out" | head -1 | tr -d '\r')
  token=${url##*token=}
  if [ -z "$url" ]; then
    failed+=("$1-bit monitor did not serve its dashboard: $(tail -3 "$out" | tr '\n' ' ')")
  else
    # Each answer is read whole before it is searched: grep -q leaving at the first match
    # would fail a curl still writing a long page (pipefail).
    fetched() { local body; body=$(curl -sf --max-time 10 "$1") && grep -q "${@:2}" <<<"$body"; }
    fetched "http://127.0.0.1:8471/" -i '<html' || failed+=("$1-bit dashboard page")
    fetched "http://127.0.0.1:8471/api/info" '"name":"PANEL"' || failed+=("$1-bit /api/info")
    fetched "http://127.0.0.1:8471/api/state" '"link":1' ||
      failed+=("$1-bit /api/state: no module linked")
    # LAMP_B is inverted: on, its wire bit is 0.
    local reports_before
    reports_before=$(wc -l <"$3")
    curl -sf --max-time 10 -X POST -H "X-Token: $token" -H 'Content-Type: application/json' \
      -d '{"signal":"LAMP_B","value":1}' "http://127.0.0.1:8471/api/set" >/dev/null || failed+=("$1-bit /api/set")
    sleep 1.5  # the simulator's next report
    tail -n +"$((reports_before + 1))" "$3" >"$3.after-set"
    seen "$3.after-set" 'PANEL .* BO 0000000000000000' "the lamp the $1-bit dashboard switched"
  fi
  kill $monitor 2>/dev/null || true
  wait $monitor 2>/dev/null || true
  if [ ${#failed[@]} -eq "$before" ]; then echo "the dashboard served its page and API, and drove a lamp"; fi
}

# One architecture's programs, one after another, in its own Wine prefix with its own Wine
# server and its own cabin folder; the checks that failed go to its failures file.
run_arch() {  # bits
  local bits=$1 tests report before cabin_failed
  tests=$(tests_of "$bits")
  export WINEPREFIX
  WINEPREFIX=$(prefix_of "$bits")
  cabin=$(tests_of "$bits")/cabin
  make_cabin "$cabin"
  failed=()
  trap 'stop_sim; cleanup' EXIT
  # The server's own reports (objects left at its end) go to a file, not among the results.
  wineserver -p30 >"$tests/wineserver.log" 2>&1 || true
  run_wine "$bits-bit platform layer: sockets, threads, time, files, devices" "$tests" 120 ./zrn_win_platform.exe
  run_wine "$bits-bit INI reader against the platform's profile functions" "$tests" 120 ./zrn_win_profile.exe
  run_wine "$bits-bit host program: exports, configuration errors, log file" "$tests" 120 ./zrn_win_host.exe \
    zrntelvo/ZRNTelvo.dll config
  run_wine "$bits-bit host linked by lld-link against ZRNTelvo.lib" "$(top_of "$bits")/msvc-host" 60 ./msvc_host.exe
  run_wine "$bits-bit host linked through the kit's zrntelvo.pc" "$kit/$(arch_of "$bits")/pc-host" 60 ./pc_host.exe
  run_wine "$bits-bit host linked through the kit's CMake package" "$kit/$(arch_of "$bits")/cmake-host" 60 \
    ./consumer.exe

  report=$cabin/sim$bits.txt
  start_sim "$report"
  before=${#failed[@]}
  run_wine "$bits-bit host program: a cabin against the module simulator" "$tests" 180 ./zrn_win_host.exe \
    zrntelvo/ZRNTelvo.dll cabin "$(winepath -w "$cabin/cabin.ini" 2>/dev/null)" \
    "$(winepath -w "$cabin/ghost.ini" 2>/dev/null)"
  cabin_failed=$((${#failed[@]} - before))  # the simulator's reports are checked only after a good run
  run_wine "$bits-bit host program: the process ends without close while the threads cycle" "$tests" 60 \
    ./zrn_win_host.exe zrntelvo/ZRNTelvo.dll exit "$(winepath -w "$cabin/cabin.ini" 2>/dev/null)"
  # What the modules received, from the simulator's reports: the outputs off (LAMP_B
  # inverted, so BO 01), then on (BO 10, FAN_A 0.5 of 1023 = 511, HORN_A 1; the virtual
  # bit, float and a Windows-1252 text).
  if [ "$cabin_failed" -eq 0 ]; then
    seen "$report" 'PANEL .* BO 0100000000000000  PWM 0  RELAY 0' "the panel's outputs off ($bits-bit)"
    seen "$report" 'PANEL .* BO 1000000000000000  PWM 511  RELAY 1' "the panel's outputs on ($bits-bit)"
    seen "$report" 'BRIDGE .* BITS 0000000000000000 FLOAT 0.000 .* TEXT "off"' "the virtual outputs off ($bits-bit)"
    seen "$report" "BRIDGE .* BITS 0000000000000001 FLOAT 0.250 .* TEXT \"Se$(printf '\xf1')al 1\"" \
      "the virtual outputs on ($bits-bit)"
  fi
  dashboard "$bits" "$(top_of "$bits")/zrntelvo-monitor.exe" "$report"
  stop_sim
  if [ ${#failed[@]} -gt 0 ]; then printf '%s\n' "${failed[@]}"; fi >"$tests/failed.txt"
}

# Both architectures side by side where each may have a network namespace of its own (the
# cabins bind the same addresses, and Wine's server makes its programs' sockets, so each
# starts its own server in its namespace, on a copy of the prefix); elsewhere in turn.
prefix_of() { [ "$1" = 64 ] && echo "$WINEPREFIX" || echo "$root/build/mingw32/wineprefix"; }
if [[ " ${run_bits[*]} " == *" 32 "* ]]; then
  rm -rf "$(prefix_of 32)"
  cp -a "$WINEPREFIX" "$(prefix_of 32)"
fi
for bits in "${run_bits[@]}"; do rm -f "$(tests_of "$bits")/failed.txt"; done
failed=()
collect() {  # bits, exit status of its runs: their failures join the others
  local list
  list=$(tests_of "$1")/failed.txt
  if [ "$2" -ne 0 ] && [ ! -s "$list" ]; then failed+=("$1-bit runs ended with exit $2"); fi
  [ ! -f "$list" ] || mapfile -t -O "${#failed[@]}" failed <"$list"
}
if [ ${#run_bits[@]} -gt 1 ] && [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  export -f run_arch make_cabin cabin_config prefix_of tests_of top_of arch_of step die run_wine start_sim stop_sim \
    seen dashboard cleanup
  export root kit
  pids=()
  for bits in "${run_bits[@]}"; do
    unshare -n -- bash -c 'set -euo pipefail; ip link set lo up; run_arch "$1"' run "$bits" \
      >"$(tests_of "$bits")/wine-output.txt" 2>&1 &
    pids+=($!)
  done
  for i in "${!run_bits[@]}"; do
    rc=0
    wait "${pids[$i]}" || rc=$?
    bits=${run_bits[$i]}
    cat "$(tests_of "$bits")/wine-output.txt"
    collect "$bits" "$rc"
  done
else
  for bits in "${run_bits[@]}"; do
    rc=0
    (run_arch "$bits") || rc=$?
    collect "$bits" "$rc"
  done
fi
[ ${#failed[@]} -eq 0 ] || die "${#failed[@]} checks failed: $(printf '[%s] ' "${failed[@]}")"
step "passed in $((SECONDS - started)) s ($(printf '%s-bit ' "${run_bits[@]}")run under Wine)"
