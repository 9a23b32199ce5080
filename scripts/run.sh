#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program with the given options.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Only the lists of what the program's build and its front ends need (with
# their tests' tools): no browser, cross compiler or packager.
# scripts/ci/run-packages.sh holds these lists to what the build really reads.
components=(core gif recordings terminal window)
bash scripts/install-deps.sh "${components[@]}"
# STARBURST_RUN_BUILD names another build folder (the package check's own).
build="${STARBURST_RUN_BUILD:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The program and its modules only; the test command builds the tests and
# benchmarks.
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target starburst
exec "$build/starburst" "$@"
