#!/usr/bin/env bash
# The tests from a checkout that other users cannot enter, as a clone in a
# home of mode 0700 or in a `mktemp -d` folder is: a test that acts as
# another user must run a copy of the program that user can reach
# (tests/second_user.h), never the build's own. The checkout's files, as
# they stand, are copied into a folder of mode 0700, built as the plain
# build is, and every test runs there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: only root acts as another user, so a closed folder changes nothing"
  exit 0
fi
jobs="${JOBS:-$(nproc)}"
closed="$(mktemp -d)"
trap 'rm -rf "$closed"' EXIT
chmod 700 "$closed"
mkdir "$closed/checkout"
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$closed/checkout"
cmake -S "$closed/checkout" -B "$closed/checkout/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTARBURST_BENCHMARKS=OFF >/dev/null
cmake --build "$closed/checkout/build" -j"$jobs" >"$closed/build.log" 2>&1 ||
  { cat "$closed/build.log"; echo "FAIL: the build in a folder of mode 0700" >&2; exit 1; }
# The fuzzer acts as no one.
if ! ctest --test-dir "$closed/checkout/build" --output-on-failure -j"$jobs" -E key_decoder_fuzz \
  >"$closed/ctest.log" 2>&1; then
  cat "$closed/ctest.log"
  echo "FAIL: the tests from a folder of mode 0700" >&2
  exit 1
fi
tail -n 3 "$closed/ctest.log"
echo "ok: every test passes from a folder of mode 0700"
