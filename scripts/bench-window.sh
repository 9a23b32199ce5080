#!/usr/bin/env bash
# Measures the window front end on a virtual display: the time from start to
# the first frame on screen (start-up, loading the window module and opening
# the window included), the intervals between the frames of the drawing, and
# the CPU use of the program during the drawing and the playback.
# Usage: scripts/bench-window.sh [--wayland | --wallpaper] [seconds of drawing to measure, default 20]
# The display is a virtual X server, or with --wayland sway's headless
# backend without a graphics card (run as an unprivileged user when started
# as root, since sway refuses root). SDL_RENDER_DRIVER may name the renderer
# to use (opengl, software, ...), and STARBURST_BUILD another build folder to
# measure (default build/), such as one of another revision.
# --wallpaper (under sway) first measures the wallpaper on the same output
# during the drawing, as it is and under a full-screen window, then the
# window as --wayland does, all in one run. (sway's headless outputs ignore
# "dpms off", so an output that is off cannot be measured there.)
# --sizes WxH,WxH... measures the drawing full screen on a virtual X server of
# each size instead, the sizes taken in turn for ROUNDS rounds (default 3),
# each run over the seconds given after the opening caption: the CPU of one
# core of each size (all its rounds together), its resident memory at the
# end, the X server's CPU meanwhile, and the CPU of each size against the
# first's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
wayland=0
wallpaper=0
if [ "${1:-}" = --wayland ]; then wayland=1; shift; fi
if [ "${1:-}" = --wallpaper ]; then wayland=1; wallpaper=1; shift; fi
sizes=""
if [ "${1:-}" = --sizes ]; then sizes=${2:?--sizes needs sizes such as 1280x960,3840x2160}; shift 2; fi
measure=${1:-20}
build=${STARBURST_BUILD:-build}
[ -x "$build/starburst" ] || { cmake -S . -B "$build" >/dev/null && cmake --build "$build" -j4; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, in clock ticks
hz=$(getconf CLK_TCK)
cpu() {  # pid seconds: the share of one core used over that many seconds
  local a b
  a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1")
  awk -v d=$((b - a)) -v s="$2" -v hz="$hz" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }'
}

share() {  # ticks seconds: the share of one core
  awk -v d="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }'
}

# The program, its modules and its frame log where the user that runs it can
# reach them.
chmod 755 "$tmp"
mkdir -m 755 "$tmp/bin"
mkdir -m 777 "$tmp/out"
cp "$build/starburst" "$tmp/bin/"
cp "$build"/starburst-*.so "$tmp/bin/" 2>/dev/null || true

if [ -n "$sizes" ]; then
  IFS=, read -r -a sizeList <<<"$sizes"
  servers=() displays=()
  for size in "${sizeList[@]}"; do
    [[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "bench-window.sh: not a size: $size" >&2; exit 2; }
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp/display-$size" \
      >/dev/null 2>&1 &
    servers+=("$!")
    pids+=("$!")
  done
  for size in "${sizeList[@]}"; do
    until [ -s "$tmp/display-$size" ]; do sleep 0.05; done
    displays+=(":$(head -n1 "$tmp/display-$size")")
  done
  declare -A used=() serverUsed=() memory=()
  for ((round = 0; round < ${ROUNDS:-3}; round++)); do
    for i in "${!sizeList[@]}"; do
      size=${sizeList[$i]}
      rm -f "$tmp/out/frames"
      env -u WAYLAND_DISPLAY DISPLAY="${displays[$i]}" STARBURST_FRAME_LOG="$tmp/out/frames" \
        script -qfec "exec $tmp/bin/starburst --window --fullscreen" /dev/null >/dev/null 2>&1 &
      runner=$!
      until pid=$(pgrep -P "$runner" -x starburst); do sleep 0.01; done
      until grep -q '^frame' "$tmp/out/frames" 2>/dev/null; do sleep 0.05; done
      # The opening caption stands 5 s and fades in 1 s.
      sleep 7
      a=$(ticks "$pid") s=$(ticks "${servers[$i]}")
      sleep "$measure"
      used[$size]=$((${used[$size]:-0} + $(ticks "$pid") - a))
      serverUsed[$size]=$((${serverUsed[$size]:-0} + $(ticks "${servers[$i]}") - s))
      memory[$size]=$(awk '/^VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$pid/status")
      kill "$pid"
      wait "$runner" 2>/dev/null || true
    done
  done
  seconds=$((${ROUNDS:-3} * measure))
  echo "the drawing full screen, ${ROUNDS:-3} rounds of $measure s at each size in turn:"
  first=${sizeList[0]}
  for size in "${sizeList[@]}"; do
    printf '%s: CPU of one core %s (the X server %s), resident memory %s; %s the CPU of %s\n' \
      "$size" "$(share "${used[$size]}" "$seconds")" "$(share "${serverUsed[$size]}" "$seconds")" \
      "${memory[$size]}" "$(awk -v a="${used[$size]}" -v b="${used[$first]}" \
        'BEGIN { if (b > 0) printf "%.2f times", a / b; else printf "no measure of" }')" "$first"
  done
  exit 0
fi

as_user=()
if [ "$wayland" = 1 ]; then
  if [ "$(id -u)" = 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
  run="$tmp/run"
  mkdir -m 700 "$run"
  [ ${#as_user[@]} = 0 ] || chown 65534:65534 "$run"
  printf 'default_border none\noutput HEADLESS-1 resolution 1280x1024\n' >"$tmp/sway.conf"
  chmod 644 "$tmp/sway.conf"
  "${as_user[@]}" env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$tmp/sway.conf" >"$tmp/sway.log" 2>&1 &
  server=$!
  pids+=("$server")
  for _ in $(seq 200); do
    socket=$(find "$run" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
    [ -n "$socket" ] && break
    sleep 0.05
  done
  [ -n "$socket" ] || { echo "sway did not start:" >&2; cat "$tmp/sway.log" >&2; exit 1; }
  server=$(pgrep -P "$server" -x sway || echo "$server")
  display=(env -u DISPLAY XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY="$socket")
  # A keyboard that stays for the whole run: without one the seat has none,
  # and the keys of a keyboard that has only just appeared can be lost.
  "${as_user[@]}" "${display[@]}" wtype -s 3600000 &
  pids+=("$!")
  keys() {
    local args=() k
    for k in "$@"; do args+=(-k "$k"); done
    "${as_user[@]}" "${display[@]}" wtype "${args[@]}"
  }
else
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
  server=$!
  pids+=("$server")
  until [ -s "$tmp/display" ]; do sleep 0.05; done
  display=(env -u WAYLAND_DISPLAY DISPLAY=":$(head -n1 "$tmp/display")")
  keys() {
    local window
    window=$("${display[@]}" xdotool search --sync --onlyvisible --name '^starburst' | head -n1)
    "${display[@]}" xdotool windowfocus --sync "$window" key --delay 0 "$@"
  }
fi

draws() { grep -c '^frame' "$1" 2>/dev/null || true; }
if [ "$wallpaper" = 1 ]; then
  "${as_user[@]}" "${display[@]}" STARBURST_FRAME_LOG="$tmp/out/wallpaper" \
    "$tmp/bin/starburst" --wallpaper </dev/null >/dev/null 2>&1 &
  wallpaperPid=$!
  pids+=("$wallpaperPid")
  until grep -q '^frame' "$tmp/out/wallpaper" 2>/dev/null; do sleep 0.05; done
  sleep 2
  # Each phase: the wallpaper's CPU, sway's, and how often the wallpaper drew.
  phase() {
    local a s d
    a=$(ticks "$wallpaperPid"); s=$(ticks "$server"); d=$(draws "$tmp/out/wallpaper")
    sleep "$measure"
    printf '%s (sway %s), %d draws' "$(share $(($(ticks "$wallpaperPid") - a)) "$measure")" \
      "$(share $(($(ticks "$server") - s)) "$measure")" $(($(draws "$tmp/out/wallpaper") - d))
  }
  shown=$(phase)
  # A full-screen window over the whole output.
  "${as_user[@]}" "${display[@]}" "$tmp/bin/starburst" --window --fullscreen --quiet-screen \
    </dev/null >/dev/null 2>&1 &
  cover=$!
  pids+=("$cover")
  sleep 2
  covered=$(phase)
  kill "$cover"
  wait "$cover" 2>/dev/null || true
  kill "$wallpaperPid"
  wait "$wallpaperPid" 2>/dev/null || true
fi

# A terminal as standard input, so that the keys come from the window.
start=$EPOCHREALTIME
"${as_user[@]}" "${display[@]}" STARBURST_FRAME_LOG="$tmp/out/frames" \
  script -qfec "exec $tmp/bin/starburst" /dev/null >/dev/null 2>&1 &
pids+=("$!")
until pid=$(pgrep -P "$!" -x starburst); do sleep 0.01; done
until grep -q '^frame' "$tmp/out/frames" 2>/dev/null; do sleep 0.05; done

sleep 2
serverBefore=$(ticks "$server")
drawing=$(cpu "$pid" "$measure")
serverDrawing=$(awk -v d=$(($(ticks "$server") - serverBefore)) -v s="$measure" -v hz="$hz" \
  'BEGIN { printf "%.1f%%", 100 * d / hz / s }')
enter=$EPOCHREALTIME
keys KP_Enter
sleep 2
# The playback costs about 1.5% of a core: over 10 s that is 15 clock ticks,
# too few to tell 1.3% from 1.7%, so it is measured over 40 s.
playback=$(cpu "$pid" 40)
keys Escape Escape
while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done

awk -v start="$start" -v enter="$enter" -v drawing="$drawing" -v playback="$playback" \
    -v server="$serverDrawing" -v name="$([ "$wayland" = 1 ] && echo sway || echo 'the X server')" '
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
    printf "CPU of one core: drawing %s (%s meanwhile %s), playback %s\n", drawing, name, server, playback
  }' "$tmp/out/frames"
if [ "$wallpaper" = 1 ]; then
  printf 'wallpaper during the drawing, CPU of one core over %s s: shown %s; under a full-screen window %s\n' \
    "$measure" "$shown" "$covered"
fi
