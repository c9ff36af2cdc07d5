#!/usr/bin/env bash
# The Python host test: installs bindings/python the way the documentation tells a user on
# Debian 12 (a virtual environment that sees the system's packages, pip offline with the
# machine's setuptools) into a scratch folder, then runs pytest on test_python.py there.
# Arguments: pytest program, source folder, scratch folder (removed after a pass).
set -euo pipefail
pytest=$1 source=$2 work=$3
# The interpreter that has pytest (Debian's pytest-3 names it in its first line).
py=$(sed -n '1s/^#! *//p' "$(command -v "$pytest")")
rm -rf "$work" && mkdir -p "$work"
# setuptools builds inside the folder it is given: give it a copy.
cp -r "$source/bindings/python" "$work/src"
# --without-pip: the system's pip, seen through the system site, installs into the
# environment (the documented way has the environment's own pip; both refuse nothing here).
"$py" -m venv --system-site-packages --without-pip "$work/venv"
venv=$work/venv/bin/python
"$venv" -m pip install -q --no-build-isolation --no-index --disable-pip-version-check --root-user-action=ignore \
  "$work/src"
# The package is typed: py.typed is installed beside it.
"$venv" -c 'import os, zrntelvo; assert os.path.isfile(os.path.join(os.path.dirname(zrntelvo.__file__), "py.typed"))'
PYTHONDONTWRITEBYTECODE=1 "$venv" -m pytest -q -p no:cacheprovider --basetemp="$work/tmp" \
  "$source/tests/hosts/test_python.py"
rm -rf "$work"
