#!/usr/bin/env bash
# Builds the Debian package with Debian's own compiler and linker flags
# (hardened) and puts it in OUT_DIR (default out/):
#   scripts/package.sh [OUT_DIR]
# The build lives in build-package/ (or $STARBURST_PACKAGE_BUILD) and
# installs under /usr, as the package does, with the program in /usr/games
# as Debian keeps its games.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/out}")"
build="$(realpath -m "${STARBURST_PACKAGE_BUILD:-$root/build-package}")"
jobs="${JOBS:-$(nproc)}"

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_BINDIR=games \
  -DSTARBURST_DEBIAN_LAYOUT=ON -DBUILD_TESTING=OFF -DSTARBURST_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j"$jobs"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/starburst_*.deb
