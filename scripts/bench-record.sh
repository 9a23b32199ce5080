#!/usr/bin/env bash
# Measures what a recording costs a frame, in each format (GIF, animated
# WebP, animated PNG), pixel-exact and with --scale 3 (the 4:3 picture at
# 960 x 720): the CPU time (user plus system, from wait4) of a headless run
# of one playback cycle with the recording, less the same run without one,
# divided by the frames the screen showed. The runs take turns, round after
# round, and each figure is the median of its rounds.
# Usage: scripts/bench-record.sh [rounds, default 5] [another build's program]
# With another program, its runs take their turns in the same rounds, and
# its figures are printed under this tree's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/bench/common.sh
. scripts/bench/common.sh
rounds=${1:-5}
jobs=$(($(nproc) < 4 ? $(nproc) : 4))

programs=(build/starburst)
[ $# -ge 2 ] && programs+=("$2")
build_program . build

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build_cpu_runner

formats=(gif webp apng)
names=()
commands=()
for p in "${!programs[@]}"; do
  run="/dev/null ${programs[$p]} --headless --cycles 1"
  names+=("$p-none" "$p-none-3")
  commands+=("$run" "$run --scale 3")
  for f in "${formats[@]}"; do
    names+=("$p-$f" "$p-$f-3")
    commands+=("$run --record $tmp/$p-plain.$f" "$run --scale 3 --record $tmp/$p-scaled.$f")
  done
done

run_rounds "$rounds"

# The frames recorded: the animated PNG's animation control chunk counts
# them (a picture that repeats the one before is part of that frame).
at=$(grep -obUa acTL "$tmp/0-plain.apng" | head -n 1 | cut -d: -f1)
frames=$(od -An -tu1 -j $((at + 4)) -N4 "$tmp/0-plain.apng" |
  awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')

declare -A m
for n in "${names[@]}"; do m[$n]=$(median "$n"); done
# Microseconds a frame of a recording: its run less the run without one.
per_frame() { awk -v a="$1" -v b="$2" -v n="$frames" 'BEGIN { printf "%.0f", (a - b) / n }'; }
kb() { echo $(($(stat -c %s "$1") / 1000)); }

echo "CPU time a recorded frame (user + system, less the run without recording),"
echo "median of $rounds alternating rounds, $frames frames"
for p in "${!programs[@]}"; do
  echo
  echo "${programs[$p]}:"
  printf '%-6s %12s %14s %7s %10s %10s\n' format "320 x 200" "--scale 3" ratio "file" "scaled"
  for f in "${formats[@]}"; do
    plain=$(per_frame "${m[$p-$f]}" "${m[$p-none]}")
    scaled=$(per_frame "${m[$p-$f-3]}" "${m[$p-none-3]}")
    printf '%-6s %9s us %11s us %7s %8s kB %7s kB\n' "$f" "$plain" "$scaled" \
      "$(ratio "$scaled" "$plain")" "$(kb "$tmp/$p-plain.$f")" "$(kb "$tmp/$p-scaled.$f")"
  done
  echo "run without recording: $(ms "${m[$p-none]}"), with --scale 3: $(ms "${m[$p-none-3]}")"
done
echo
echo "(goal: --scale 3 at most 3 times the pixel-exact figure in every format)"
