#!/usr/bin/env bash
# The Debian packages as a centre installs them: builds them as a packager does (Release,
# prefix /usr, no tests), checks them with lintian (no errors) and against the install
# rules, then installs them into a throw-away root (an overlay of this machine's root in a
# private mount namespace: the machine's own root is never touched), builds a host there
# with find_package(ZRNTelvo 1) and with pkg-config, runs it against the installed module
# simulator, and purges the packages, which must leave nothing behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
# The simulator and the host bind the library's fixed ports: a private network namespace.
if [ -z "${ZRN_PACKAGES_ISOLATED:-}" ]; then
  export ZRN_PACKAGES_ISOLATED=1
  exec bash tools/isolated.sh bash tests/packages/test-packages.sh "$@"
fi
build=$root/build/deb
jobs=${ZRN_JOBS:-$(nproc)}
started=$SECONDS
step() { echo "== packages: $*"; }
die() { echo "== packages: FAILED: $*" >&2; exit 1; }
quietly() {  # log file, command...: the output is shown only on failure
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; die "$*"; }
}

step "Release build with prefix /usr, cpack -G DEB"
mkdir -p "$build"
quietly "$build/configure-output.txt" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr -DZRN_WERROR=ON
quietly "$build/build-output.txt" cmake --build "$build" -j "$jobs"
rm -rf "$build/packages"
(cd "$build" && quietly "$build/cpack-output.txt" cpack -G DEB)
runtime=$(ls "$build"/packages/libzrntelvo[0-9]*_*.deb)
dev=$(ls "$build"/packages/libzrntelvo-dev_*.deb)
tools=$(ls "$build"/packages/zrntelvo-tools_*.deb)
debs=("$runtime" "$dev" "$tools")
[ "$(ls "$build"/packages/*.deb | wc -l)" -eq 3 ] || die "not three packages: $(ls "$build"/packages)"

step "lintian"
command -v lintian >/dev/null || die "no lintian (Debian package lintian)"
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" 2> >(grep -v 'running with root' >&2) ||
  die "lintian reports errors"

step "contents and dependencies"
# Together the packages hold exactly what cmake --install installs: an install rule
# without one of the packaged components would be lost from the packages. (Manual pages
# are compared by name: the packages hold them compressed.)
staged=$build/staged
rm -rf "$staged"
DESTDIR=$staged quietly "$build/install-output.txt" cmake --install "$build"
man_by_name() { sed -E 's#^(usr/share/man/.*)\.gz$#\1#' | sort; }
installed=$(cd "$staged" && find . ! -type d | sed 's|^\./||' | man_by_name)
packaged=$(for d in "${debs[@]}"; do dpkg-deb -c "$d"; done | grep -v '^d' |
  sed -E 's/^.* \.\/([^ ]*)( -> .*)?$/\1/' | man_by_name)
[ "$installed" = "$packaged" ] || die "cmake --install and the packages differ:
$(diff <(echo "$installed") <(echo "$packaged") | grep '^[<>]')"
rm -rf "$staged"
files_of() { dpkg-deb -c "$1" | grep -v '^d' | sed -E 's/^.* \.\/([^ ]*)( -> .*)?$/\1/'; }
name_of() { dpkg-deb -f "$1" Package; }
bad=$(files_of "$runtime" | grep -v -E "^usr/lib/[^/]+/libzrntelvo\.so\.[0-9.]+$|^usr/share/doc/$(name_of "$runtime")/" || true)
[ -z "$bad" ] || die "the runtime package holds more than the library: $bad"
grep -q -E '^usr/lib/[^/]+/libzrntelvo\.so$' <<<"$(files_of "$dev")" || die "the .so link is not in $(name_of "$dev")"
# The library needs the C and C++ runtimes alone (ALSA is loaded when a sound plays).
depends=$(dpkg-deb -f "$runtime" Depends)
bad=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ ]*).*/\1/' | grep -v -x -E 'libc6|libgcc-s1|libstdc\+\+6' || true)
[ -z "$bad" ] || die "the runtime package depends on more than libc, libgcc and libstdc++: $depends"
version=$(dpkg-deb -f "$runtime" Version)
changelog=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)
[ "$changelog" = "$version" ] || die "packaging/changelog's newest entry is $changelog, the packages' version $version"
grep -q -F "$(name_of "$runtime") (= $version)" <<<"$(dpkg-deb -f "$dev" Depends)" ||
  die "$(name_of "$dev") does not depend on $(name_of "$runtime") (= $version)"
# A host's package built against this version asks for it or any later one of the SONAME.
shlibs=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs)
[ "$shlibs" = "libzrntelvo ${version%%.*} $(name_of "$runtime") (>= $version)" ] || die "the runtime package's shlibs: $shlibs"

if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  [ "${CI:-}" = true ] && die "the throw-away root needs root (a mount namespace, overlay and chroot)"
  step "SKIPPED the throw-away root: it needs root (a mount namespace, overlay and chroot)"
  exit 0
fi
step "install, use and purge in a throw-away root"
scratch=$build/clean-root
rm -rf "$scratch" && mkdir -p "$scratch"
# In a private mount namespace: a tmpfs holds the overlay's upper layer, so every change the
# packages make to the root lands there and vanishes with the namespace.
if ! timeout --kill-after=10 900 unshare -m --propagation private bash -c '
  set -euo pipefail
  scratch=$1 source_dir=$2
  shift 2
  mount -t tmpfs tmpfs "$scratch"
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
  r=$scratch/root
  mount --rbind /dev "$r/dev"
  mount -t proc proc "$r/proc"
  mount -t tmpfs tmpfs "$r/tmp"
  mkdir "$r/tmp/t"
  cp "$@" "$source_dir/tests/packages/consumer.c" "$source_dir/tests/packages/in-root.sh" \
    "$source_dir/tests/install/consumer/CMakeLists.txt" "$r/tmp/t/"
  chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/t LANG=C.UTF-8 bash /tmp/t/in-root.sh
  # What the purge left in the root: every file and link in the upper layer outside dpkg'\''s
  # own records and caches, and every directory the root did not have before.
  cd "$scratch/upper"
  skip=(\( -path ./tmp -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./var/cache \) -prune -o)
  left=$(
    find . -mindepth 1 "${skip[@]}" ! -type d ! -path ./etc/ld.so.cache -print
    find . -mindepth 1 "${skip[@]}" -type d -print | while read -r d; do [ -e "/${d#./}" ] || echo "$d"; done)
  [ -z "$left" ] || { echo "the purge left behind:"; echo "$left"; exit 1; }
  echo "purged: nothing left behind"
' clean-root "$scratch" "$root" "${debs[@]}"; then
  rmdir "$scratch" 2>/dev/null || true
  die "the throw-away root"
fi
rmdir "$scratch"
step "passed in $((SECONDS - started)) s"
