#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: in the plain build
# (front ends as modules), in a build with the front ends linked in, and under
# AddressSanitizer with UndefinedBehaviorSanitizer. Then each suite of
# scripts/ci/ runs (other targets, the browser, the installed program).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-static -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARBURST_MODULES=OFF \
  -DSTARBURST_BENCHMARKS=OFF >/dev/null
cmake --build build-static -j"$jobs"
ctest --test-dir build-static --output-on-failure -j"$jobs" -E key_decoder_fuzz

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSTARBURST_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

shopt -s nullglob
for suite in scripts/ci/*.sh; do
  echo "== $suite"
  bash "$suite"
done
