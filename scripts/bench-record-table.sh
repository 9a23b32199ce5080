#!/usr/bin/env bash
# Measures what each recording costs for the whole drawing and one playback
# cycle (--headless --cycles 1) and writes the README's table of it, between
# its "recording costs" markers: each format's size, the frames it keeps and
# the CPU time (user plus system) of the run, the median of its rounds, at
# 320 x 200, --scale 1 and --scale 3 (the videos at their own 1280 x 960 and
# at --scale 3), then the GIF at --aspect and what --fps saves in a GIF.
# Usage: scripts/bench-record-table.sh [rounds, default 3] [--print]
# With --print the table goes to standard output and the README is left as
# it is.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/bench/common.sh
. scripts/bench/common.sh
rounds=${1:-3}
[ "$rounds" -ge 2 ] || { echo "bench-record-table.sh: take 2 rounds or more" >&2; exit 2; }
print=0
[ "${2:-}" = --print ] && print=1
jobs=$(($(nproc) < 4 ? $(nproc) : 4))
for tool in gifsicle webpmux ffprobe; do
  command -v "$tool" >/dev/null || { echo "bench-record-table.sh: $tool is needed" >&2; exit 1; }
done

build_program . build
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build_cpu_runner

run="/dev/null build/starburst --headless --cycles 1"
sizes=(plain s1 s3)
declare -A size_args=([plain]="" [s1]="--scale 1" [s3]="--scale 3")
formats=(gif apng webp mp4 webm frames)
names=(none)
commands=("$run")
for f in "${formats[@]}"; do
  for s in "${sizes[@]}"; do
    # A video is 4:3 at 4 unless --scale (3 or more) says otherwise.
    if [ "$f" = mp4 ] || [ "$f" = webm ]; then [ "$s" = s1 ] && continue; fi
    if [ "$f" = frames ]; then out="--frames $tmp/$f-$s"; else out="--record $tmp/$f-$s.$f"; fi
    names+=("$f-$s")
    commands+=("$run ${size_args[$s]} $out")
  done
done
names+=(gif-aspect)
commands+=("$run --aspect --record $tmp/gif-aspect.gif")
fps=(25 12 10 5)
for n in "${fps[@]}"; do
  names+=("gif-fps$n")
  commands+=("$run --fps $n --record $tmp/gif-fps$n.gif")
done

run_rounds "$rounds"

bytes() { if [ -d "$1" ]; then du -sb "$1" | cut -f1; else stat -c %s "$1"; fi; }
size() {
  awk -v b="$(bytes "$1")" 'BEGIN {
    if (b >= 1e6) printf "%.1f MB", b / 1e6; else printf "%.0f KB", b / 1e3 }'
}
frames() {  # file format
  case "$2" in
    gif) gifsicle --info "$1" | head -n 1 | awk '{ print $3 }' ;;
    apng)
      local at
      at=$(grep -obUa acTL "$1" | head -n 1 | cut -d: -f1)
      od -An -tu1 -j $((at + 4)) -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }' ;;
    webp) webpmux -info "$1" | awk -F: '/Number of frames/ { print $2 + 0 }' ;;
    mp4 | webm) ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
      -of csv=p=0 "$1" ;;
    frames) find "$1" -name 'frame*.png' | wc -l ;;
  esac
}
thousands() { echo "$1" | sed -e :a -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; ta'; }
seconds() { awk -v us="$1" 'BEGIN { printf (us < 1e5 ? "%.3f s" : "%.2f s"), us / 1e6 }'; }
cell() {  # format size
  local name="$1-$2" file="$tmp/$1-$2.$1"
  [ "$1" = frames ] && file="$tmp/$1-$2"
  [ -n "${measured[$name]:-}" ] || { echo "—"; return; }
  echo "$(size "$file") / $(thousands "$(frames "$file" "$1")") / $(seconds "${measured[$name]}")"
}
declare -A measured
for n in "${names[@]}"; do measured[$n]=$(median "$n"); done

declare -A label=([gif]="GIF" [apng]="Animated PNG" [webp]="WebP" [mp4]="MP4 (H.264)"
  [webm]="WebM (VP9)" [frames]="\`--frames\` (the folder)")
{
  echo "<!-- recording costs: made by scripts/bench-record-table.sh; run it again after a change -->"
  echo "What it costs: the whole drawing and one playback cycle (\`--headless --cycles 1\`;"
  echo "3,062 frames shown, 51.17 s), as size / frames kept / CPU time, the median of"
  echo "$rounds rounds taken in turns on a $(nproc)-core machine; the run without a recording"
  echo "takes $(seconds "${measured[none]}"). The videos are 1280 × 960 unless \`--scale\` says otherwise:"
  echo
  echo "| Format | 320 × 200 (videos: 1280 × 960) | \`--scale 1\` (320 × 240) | \`--scale 3\` (960 × 720) |"
  echo "|--------|----------:|------------------------:|------------------------:|"
  for f in "${formats[@]}"; do
    echo "| ${label[$f]} | $(cell "$f" plain) | $(cell "$f" s1) | $(cell "$f" s3) |"
  done
  echo
  echo "\`--aspect\` (1600 × 1200) makes a $(size "$tmp/gif-aspect.gif") GIF in $(seconds "${measured[gif-aspect]}")."
  echo "What \`--fps\` saves in a GIF of the same run:"
  echo
  printf "| Every frame |"
  for n in "${fps[@]}"; do printf " \`--fps %s\` |" "$n"; done
  printf "\n|------------:|"
  for n in "${fps[@]}"; do printf -- "----------:|"; done
  printf "\n| %s |" "$(size "$tmp/gif-plain.gif")"
  for n in "${fps[@]}"; do printf " %s |" "$(size "$tmp/gif-fps$n.gif")"; done
  printf "\n<!-- end of recording costs -->\n"
} >"$tmp/table"

if [ $print -eq 1 ]; then
  cat "$tmp/table"
  exit 0
fi
grep -q '^<!-- recording costs' README.md || { echo "bench-record-table.sh: README.md has no table markers" >&2; exit 1; }
awk -v table="$tmp/table" '
  /^<!-- recording costs/ { while ((getline line < table) > 0) print line; skip = 1; next }
  skip && /^<!-- end of recording costs -->/ { skip = 0; next }
  !skip { print }
' README.md >"$tmp/README.md"
cat "$tmp/README.md" >README.md
echo "README.md: the table of recording costs is written again"
