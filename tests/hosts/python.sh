#!/usr/bin/env bash
# The Python host test: installs bindings/python the way a user does (pip, offline, with
# the machine's setuptools) into a scratch folder, then runs pytest on test_python.py.
# Arguments: pytest program, source folder, scratch folder (removed after a pass).
set -euo pipefail
pytest=$1 source=$2 work=$3
# The interpreter that has pytest (Debian's pytest-3 names it in its first line).
py=$(sed -n '1s/^#! *//p' "$(command -v "$pytest")")
rm -rf "$work" && mkdir -p "$work"
# setuptools builds inside the folder it is given: give it a copy.
cp -r "$source/bindings/python" "$work/src"
$py -m pip install -q --no-build-isolation --no-index --disable-pip-version-check --root-user-action=ignore \
  --target "$work/site" "$work/src"
PYTHONPATH=$work/site PYTHONDONTWRITEBYTECODE=1 $py -m pytest -q -p no:cacheprovider --basetemp="$work/tmp" \
  "$source/tests/hosts/test_python.py"
rm -rf "$work"
