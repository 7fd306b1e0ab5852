#!/usr/bin/env bash
# Builds what people download, into dist/: the Debian package halvik_<version>_<arch>.deb
# (with Debian's hardening flags; scripts/test-package.sh lints, installs and runs it) and the
# Windows zip halvik-<version>-windows-x86_64.zip (halvik.exe, and README.txt and LICENSE.txt
# for Windows users, with Windows' line ends), with
# SHA256SUMS over what dist/ then holds. Installs what it needs.
# Usage: scripts/package.sh [all|deb|windows]   (default all; builds under build/package/;
#        HALVIK_DIST: where to put the results instead of dist/; HALVIK_WERROR=ON: warnings fail
#        the build, as scripts/test-package.sh has it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
what=${1:-all}
case $what in all | deb | windows) ;; *) echo "Usage: scripts/package.sh [all|deb|windows]" >&2; exit 2 ;; esac
dist=$(mkdir -p "${HALVIK_DIST:-$root/dist}" && cd "${HALVIK_DIST:-$root/dist}" && pwd)
builds=$root/build/package
jobs=$(nproc)
werror=-DHALVIK_WERROR=${HALVIK_WERROR:-OFF}
version=$(sed -n 's/^project(Halvik VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt's project()" >&2; exit 1; }

mkdir -p "$builds"
step() {  # what, log, command...: runs quietly, shows the log's end when it fails
  local name=$1 log=$2; shift 2
  if ! "$@" >>"$log" 2>&1; then tail -n 60 "$log"; echo "package: $name failed; full log: $log"; exit 1; fi
}

if [ "$what" != windows ]; then
  echo "== package: Debian package"
  bash scripts/deps.sh build x11 icons package
  log=$builds/deb.log
  : >"$log"
  # Debian's own flags for packages, all hardening included (lintian looks for them).
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  build=$builds/x11
  step "Configuring" "$log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHALVIK_BACKEND=x11 -DHALVIK_TESTS=OFF "$werror" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
  step "Building" "$log" cmake --build "$build" -j"$jobs"
  rm -rf "$build/package"
  (cd "$build" && step "cpack" "$log" cpack -G DEB)
  rm -f "$dist"/halvik_*.deb
  cp "$build"/package/halvik_"$version"_*.deb "$dist/"
fi

if [ "$what" != deb ]; then
  echo "== package: Windows zip"
  bash scripts/deps.sh windows icons package
  log=$builds/windows.log
  : >"$log"
  build=$builds/win32
  step "Configuring" "$log" cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DHALVIK_TESTS=OFF "$werror"
  step "Building" "$log" cmake --build "$build" -j"$jobs" --target halvik
  stage=$builds/windows-zip
  rm -rf "$stage"
  mkdir -p "$stage"
  x86_64-w64-mingw32-strip -o "$stage/halvik.exe" "$build/src/halvik.exe"
  bash tests/win32/check-exe.sh "$stage/halvik.exe"
  # Text files Notepad opens with a double click; the repository's README.md is about Linux.
  sed 's/$/\r/' data/windows/README.txt >"$stage/README.txt"
  sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
  zip=$dist/halvik-$version-windows-x86_64.zip
  rm -f "$dist"/halvik-*-windows-x86_64.zip
  # The same bytes for the same files: no extra attributes, the files' order fixed.
  (cd "$stage" && zip -q -X "$zip" halvik.exe README.txt LICENSE.txt)
fi

cd "$dist"
shopt -s nullglob
files=(halvik_*.deb halvik-*.zip)
[ ${#files[@]} -gt 0 ] || { echo "package: nothing in $dist" >&2; exit 1; }
sha256sum -- "${files[@]}" >SHA256SUMS
echo "package: in $dist:"
cat SHA256SUMS
