#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program with the given options.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Only what the program itself needs: no browser, cross compiler or packager.
bash scripts/install-deps.sh core gif terminal window
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The program and its modules only; the test command builds the tests and
# benchmarks.
cmake --build build -j"$(nproc)" --target starburst
exec build/starburst "$@"
