#!/usr/bin/env bash
# Holds the working tree against another revision: builds REV in a folder of
# its own (build-compare/REV), then runs the headless figures of both in
# turns, round after round, and prints each one's median CPU time (user plus
# system, from wait4) and their ratio.
# Usage: scripts/bench-compare.sh REV [rounds, default 41]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/bench/common.sh
. scripts/bench/common.sh
[ $# -ge 1 ] || { echo "usage: scripts/bench-compare.sh REV [rounds]" >&2; exit 2; }
rev=$(git rev-parse --short "$1^{commit}") || { echo "bench-compare: no revision $1" >&2; exit 2; }
rounds=${2:-41}
jobs=$(($(nproc) < 4 ? $(nproc) : 4))

other="build-compare/$rev"
if [ ! -x "$other/build/starburst" ]; then
  rm -rf "$other"
  mkdir -p "$other/src"
  git archive "$rev" | tar -x -C "$other/src"
  build_program "$other/src" "$other/build"
fi
build_program . build

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build_cpu_runner
head -c 3056 /dev/zero | tr '\0' x >"$tmp/keys"
mkdir -p "$tmp/pages-this" "$tmp/pages-other"

names=(version-this version-other headless-this headless-other pages-this pages-other)
commands=(
  "/dev/null build/starburst --version"
  "/dev/null $other/build/starburst --version"
  "$tmp/keys build/starburst --headless"
  "$tmp/keys $other/build/starburst --headless"
  "$tmp/keys build/starburst --headless --pages $tmp/pages-this"
  "$tmp/keys $other/build/starburst --headless --pages $tmp/pages-other"
)
run_rounds "$rounds"
# The same pages, or the comparison means nothing.
for p in 0 1 2 3 4 5 6 7; do
  cmp -s "$tmp/pages-this/page$p.png" "$tmp/pages-other/page$p.png" ||
    echo "note: page $p differs between the two (its encoding or its pixels)"
done

echo "CPU time (user + system), median of $rounds alternating rounds: this tree against $rev"
printf '%-36s %10s %10s %7s\n' "" "this" "$rev" "ratio"
for what in version headless pages; do
  a=$(median "$what-this")
  b=$(median "$what-other")
  case $what in
    version) label="starburst --version" ;;
    headless) label="headless run, whole drawing" ;;
    pages) label="headless run, whole drawing, pages" ;;
  esac
  printf '%-36s %10s %10s %7s\n' "$label" "$(ms "$a")" "$(ms "$b")" \
    "$(ratio "$a" "$b")"
done
