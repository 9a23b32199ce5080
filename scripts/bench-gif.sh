#!/usr/bin/env bash
# Measures the GIF writer against gifsicle -O3, the best optimiser at hand,
# on the same recording: the whole drawing and one playback cycle
# (--headless --cycles 1) recorded at each --scale given, then that file
# optimised by gifsicle -O3. Prints each file's size and each command's CPU
# time (user plus system, from wait4) and wall time, the median of its
# rounds (the runs take turns, round after round); the run's time is the
# whole run with its recording.
# Usage: scripts/bench-gif.sh [rounds, default 1] [scales, default "1 3 5"]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/bench/common.sh
. scripts/bench/common.sh
rounds=${1:-1}
read -r -a scales <<<"${2:-1 3 5}"
jobs=$(($(nproc) < 4 ? $(nproc) : 4))
gifsicle=$(command -v gifsicle) || { echo "bench-gif.sh: gifsicle is needed" >&2; exit 1; }

build_program . build
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build_cpu_runner

# Runs a command once: its CPU time to times-NAME, its wall time to wall-NAME.
timed() {  # name command...
  local name=$1 start end
  shift
  start=$(date +%s%N)
  "$tmp/cpu" "$@" >>"$tmp/times-$name"
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$tmp/wall-$name"
}
median_of() { sort -n "$tmp/$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.2f s", us / 1e6 }'; }

for ((r = 0; r < rounds; ++r)); do
  for s in "${scales[@]}"; do
    timed "ours-$s" /dev/null build/starburst --headless --cycles 1 --scale "$s" --record "$tmp/ours-$s.gif"
    timed "gifsicle-$s" /dev/null "$gifsicle" -O3 --no-warnings "$tmp/ours-$s.gif" -o "$tmp/gifsicle-$s.gif"
  done
done

echo "The whole drawing and one playback cycle as a GIF: this program's writer against"
echo "gifsicle -O3 of the same file; CPU time (wall time), median of $rounds round(s)"
printf '%-23s %12s %14s %6s   %-17s %-17s %7s\n' scale "ours (bytes)" "gifsicle -O3" size \
  "ours (run)" "gifsicle -O3" faster
for s in "${scales[@]}"; do
  ours=$(stat -c %s "$tmp/ours-$s.gif")
  theirs=$(stat -c %s "$tmp/gifsicle-$s.gif")
  oc=$(median_of "times-ours-$s")
  gc=$(median_of "times-gifsicle-$s")
  ow=$(median_of "wall-ours-$s")
  gw=$(median_of "wall-gifsicle-$s")
  printf '%-23s %12s %14s %6s   %-17s %-17s %6sx\n' \
    "--scale $s ($((320 * s)) x $((240 * s)))" "$ours" "$theirs" "$(ratio "$ours" "$theirs")" \
    "$(seconds "$oc") ($(seconds "$ow"))" "$(seconds "$gc") ($(seconds "$gw"))" "$(ratio "$gc" "$oc")"
done
echo
echo "(goal: each size at most 1.05 times gifsicle -O3's, in a tenth of its time or less)"
