#!/usr/bin/env bash
# The C# host test: compiles bindings/csharp/ZRNTelvo.cs with HostTest.cs (Mono's mcs) and
# runs it under Mono against the library and the module simulator.
# Arguments: source folder, library folder, simulator program, scratch folder (removed
# after a pass).
set -euo pipefail
source=$1 libdir=$2 sim=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
mcs -nologo -warnaserror -out:"$work/HostTest.exe" "$source/bindings/csharp/ZRNTelvo.cs" "$source/tests/hosts/HostTest.cs"
LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} mono "$work/HostTest.exe" "$sim" \
  "$source/tests/hosts/cabin.ini" "$work/run"
# Without the library on the search path the binding says where it looked.
(cd "$work" && env -u LD_LIBRARY_PATH mono "$work/HostTest.exe" notfound)
rm -rf "$work"
