#!/usr/bin/env bash
# Measures the window front end on a virtual X server: the time from start to
# the first frame on screen, the intervals between the frames of the drawing,
# and the CPU use of the program during the drawing and the playback.
# Usage: scripts/bench-window.sh [seconds of drawing to measure, default 20]
# SDL_RENDER_DRIVER may name the renderer to use (opengl, software, ...).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
measure=${1:-20}
[ -x build/starburst ] || { cmake -S . -B build >/dev/null && cmake --build build -j"$(nproc)"; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
pids+=("$xvfb")
until [ -s "$tmp/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$tmp/display")"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, in clock ticks
hz=$(getconf CLK_TCK)
cpu() {  # pid seconds: the share of one core used over that many seconds
  local a b
  a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1")
  awk -v d=$((b - a)) -v s="$2" -v hz="$hz" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }'
}

# A terminal as standard input, so that the keys come from the window.
start=$EPOCHREALTIME
STARBURST_FRAME_LOG="$tmp/frames" script -qfec "exec build/starburst" /dev/null >/dev/null 2>&1 &
pids+=("$!")
until pid=$(pgrep -P "$!" -x starburst); do sleep 0.01; done
window=$(xdotool search --sync --onlyvisible --name '^starburst$' | head -n1)

sleep 2
xvfbBefore=$(ticks "$xvfb")
drawing=$(cpu "$pid" "$measure")
xvfbDrawing=$(awk -v d=$(($(ticks "$xvfb") - xvfbBefore)) -v s="$measure" -v hz="$hz" \
  'BEGIN { printf "%.1f%%", 100 * d / hz / s }')
enter=$EPOCHREALTIME
xdotool windowfocus --sync "$window" key KP_Enter
sleep 2
playback=$(cpu "$pid" 10)
xdotool windowfocus --sync "$window" key --delay 0 Escape Escape
while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done

awk -v start="$start" -v enter="$enter" -v drawing="$drawing" -v playback="$playback" \
    -v xvfb="$xvfbDrawing" '
  /^# renderer/ { renderer = substr($0, 12) }
  /^(frame|redraw)/ && !first { first = $2 }
  /^frame/ {
    if (!firstFrame) firstFrame = $2
    if ($2 < enter && last) d[n++] = ($2 - last) * 1000
    if ($2 >= enter && last >= enter) p[m++] = ($2 - last) * 1000
    last = $2
  }
  function sort(a, k,   i, j, t) {
    for (i = 1; i < k; i++) for (j = i; j > 0 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  }
  END {
    sort(d, n); sort(p, m)
    printf "renderer: %s\n", renderer
    printf "start to first picture on screen: %.1f ms; to first frame: %.1f ms\n", (first - start) * 1000, (firstFrame - start) * 1000
    printf "drawing: %d frame intervals, median %.3f ms, 95th percentile %.3f ms (1/60 s = 16.667 ms)\n", n, d[int(n / 2)], d[int(n * 0.95)]
    printf "playback: median frame interval %.3f ms (%.1f frames a second)\n", p[int(m / 2)], 1000 / p[int(m / 2)]
    printf "CPU of one core: drawing %s (the X server meanwhile %s), playback %s\n", drawing, xvfb, playback
  }' "$tmp/frames"
