#!/usr/bin/env bash
# Cross-builds the machine layer for 64-bit ARM, where long double is IEEE
# binary128 and the extended format is emulated, and runs its golden checks
# under qemu-user: every page hash, dot trace, extended operation and
# function result must match the x86-64 ones in tests/golden/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
bash scripts/install-deps.sh

build=build-aarch64
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DSTARBURST_MACHINE_ONLY=ON >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target starburst_golden_runner
# The runner must really be an aarch64 program, not a host one.
file "$build/tests/golden_runner/starburst_golden_runner" | grep -q "ARM aarch64"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/tests/golden_runner/starburst_golden_runner" \
  tests/golden
