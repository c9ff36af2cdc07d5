#!/usr/bin/env bash
# The C# host test: compiles bindings/csharp/ZRNTelvo.cs with HostTest.cs (Mono's mcs) and
# runs it under Mono against the library and the module simulator; compiles the script of
# the Unity guide against the binding.
# Arguments: source folder, library folder, simulator program, scratch folder (removed
# after a pass).
set -euo pipefail
source=$1 libdir=$2 sim=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
mcs -nologo -warnaserror -out:"$work/HostTest.exe" "$source/bindings/csharp/ZRNTelvo.cs" "$source/tests/hosts/HostTest.cs"
# The Unity guide's script compiles against the binding unchanged.
sed -n '/^```csharp$/,/^```$/p' "$source/docs/unity.md" | sed '1d;$d' >"$work/CabinDriver.cs"
grep -q 'class CabinDriver' "$work/CabinDriver.cs"
mcs -nologo -warnaserror -target:library -out:"$work/CabinDriver.dll" "$source/bindings/csharp/ZRNTelvo.cs" \
  "$source/tests/hosts/UnityStub.cs" "$work/CabinDriver.cs"
LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} mono "$work/HostTest.exe" "$sim" \
  "$source/tests/hosts/cabin.ini" "$work/run"
# Without the library on the search path the binding says where it looked.
(cd "$work" && env -u LD_LIBRARY_PATH mono "$work/HostTest.exe" notfound)
rm -rf "$work"
