#!/usr/bin/env bash
# Measures the terminal front end in real terminals on a virtual X server:
# xterm as a VT340 (sixel), mlterm (sixel), kitty (kitty images) and xterm
# with braille. For each: the CPU of the program and of the terminal, as a
# share of one core, over the last seconds of the drawing (where it is
# highest: the picture is fullest) and in the playback, and the bytes a
# second the program writes. The drawing is measured under a screenshot
# load (about three screenshots a second of the terminal's window, which
# slows the terminal down so that frames are skipped), and the playback
# screenshots are checked against the pages the program writes at the end:
# how many of them show no page exactly at 4:3 (a torn, half-drawn or
# fragmentary frame). During kitty's drawing, the screenshots that lack the
# picture are counted as well.
# Usage: scripts/bench-terminals.sh [seconds to measure each phase, default 10]
#        [number of screenshots, default 100]
# ONLY="xterm-sixel kitty" runs only those; KEEP=1 keeps the screenshots.
# kitty draws with OpenGL: under Xvfb, LIBGL_ALWAYS_SOFTWARE=1 gives it Mesa's
# software renderer.
# The terminals are Debian's xterm, mlterm and kitty (scripts/packages/terminal.txt).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
for tool in Xvfb xterm mlterm kitty; do
  command -v "$tool" >/dev/null ||
    { echo "bench-terminals: $tool is missing (apt-get install xvfb xterm mlterm kitty)" >&2; exit 2; }
done
measure=${1:-10}
shots=${2:-100}
root=$PWD
cmake -S . -B build >/dev/null
cmake --build build -j4 --target starburst starburst_shot_check >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "screenshots kept in $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
pids+=("$!")
until [ -s "$tmp/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$tmp/display")"
export LIBGL_ALWAYS_SOFTWARE=1
unset COLORTERM WAYLAND_DISPLAY

hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, in clock ticks
written() { awk '/^wchar/ { print $2 }' "/proc/$1/io"; }
share() { awk -v d="$1" -v s="$measure" -v hz="$hz" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }'; }

# program terminal: "program% / terminal% bytes/s" over the measured seconds
measure() {
  local p0 t0 w0 p1 t1 w1
  p0=$(ticks "$1"); t0=$(ticks "$2"); w0=$(written "$1")
  sleep "$measure"
  p1=$(ticks "$1"); t1=$(ticks "$2"); w1=$(written "$1")
  printf '%s / %s, %s B/s' "$(share $((p1 - p0)))" "$(share $((t1 - t0)))" \
    $(((w1 - w0) / measure))
}

keys() { xdotool windowfocus --sync "$1" key --delay 20 "${@:2}" >/dev/null 2>&1; }

# name checks terminal-command...: checks holds "blank" for screenshots in
# the drawing, "torn" for screenshots in the playback, or "none".
bench() {
  local name=$1 checks=$2
  case " ${ONLY:-$name} " in *" $name "*) ;; *) return 0 ;; esac
  shift 2
  local dir=$tmp/$name
  mkdir -p "$dir"
  cat >"$dir/run.sh" <<RUN
#!/bin/sh
echo \$\$ > "$dir/pid"
cd "$dir" && exec "$root/build/starburst" --terminal --pages "$dir" $BRAILLE
RUN
  chmod +x "$dir/run.sh"
  "$@" "$dir/run.sh" >/dev/null 2>&1 &
  local term=$!
  pids+=("$term")
  until [ -s "$dir/pid" ]; do sleep 0.05; done
  local pid window
  pid=$(cat "$dir/pid")
  window=$(xdotool search --sync --onlyvisible --pid "$term" 2>/dev/null | head -n1)
  # The drawing takes 51 s; the screenshots load the terminal from 20 s on,
  # and the CPU is measured over the seconds before 48 s.
  sleep 20
  local drawing playback missing="" torn="" loader
  (
    i=0
    while :; do
      i=$((i + 1))
      import -window "$window" -depth 8 "ppm:$dir/draw$i.ppm" 2>/dev/null || break
      [[ $checks == *blank* ]] || rm -f "$dir/draw$i.ppm"
      sleep 0.3
    done
  ) &
  loader=$!
  sleep $((28 - measure))
  drawing=$(measure "$pid" "$term")
  kill "$loader" 2>/dev/null || true
  wait "$loader" 2>/dev/null || true
  keys "$window" Return
  sleep 2
  playback=$(measure "$pid" "$term")
  for i in $(seq "$shots"); do import -window "$window" -depth 8 "ppm:$dir/play$i.ppm"; done
  # Esc ends the playback once its speed poll takes it; the pages are then
  # written.
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    keys "$window" Escape
    sleep 0.1
  done
  kill "$term" 2>/dev/null || true
  if [[ $checks == *blank* ]]; then
    missing=$(build/tests/terminal/starburst_shot_check "$dir" 3 "$dir"/draw*.ppm |
      awk '$3 == 0 { n++ } END { printf "; %d of %d drawing screenshots lack the picture", n, NR }')
  fi
  if [[ $checks == *torn* ]]; then
    torn=$(build/tests/terminal/starburst_shot_check "$dir" 3 "$dir"/play*.ppm |
      awk '$5 < 0 { n++ } END { printf "; %d of %d playback screenshots show no page exactly", n, NR }')
  fi
  printf '%-14s drawing %s; playback %s%s%s\n' "$name" "$drawing" "$playback" "$missing" "$torn"
}

echo "CPU of one core, program / terminal, over ${measure} s (the drawing's under a screenshot load);"
echo "picture 960 x 720 (scale 3)"
BRAILLE='' bench xterm-sixel torn xterm -ti vt340 -geometry 200x60 -e
BRAILLE='' bench mlterm-sixel torn mlterm -g 200x60 -e
BRAILLE='' bench kitty blank+torn kitty -o initial_window_width=1400 -o initial_window_height=900 \
  -o remember_window_size=no
BRAILLE=--braille bench xterm-braille none xterm -geometry 200x60 -e
