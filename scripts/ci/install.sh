#!/usr/bin/env bash
# The installed program: `cmake --install` under a prefix and into a DESTDIR,
# the installed program run from another working directory (its pages
# against the golden ones, its window module under a virtual X server), the
# desktop entry, the AppStream metadata, the manual page, the bash
# completion, and the Debian package under lintian.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"
tmp="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Runs COMMAND until it succeeds, a tenth of a second apart; fails once it
# has still failed after TENTHS tenths of a second.
within() {  # tenths command...
  local tenths=$1
  shift
  until "$@"; do
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
    tenths=$((tenths - 1))
  done
}

# The keys of a golden case ("3056*x", "CR", "999*x,CR") as bytes, from the
# golden checks' own reading of the column.
keys() { "$root/build/tools/starburst_golden_keys" "$1"; }

# Runs PROGRAM headless from / on every golden case and compares its pages
# with the golden pictures, pixel by pixel.
golden_pages() {
  local program="$1" label="$2" case input page hash previous="" bad=0
  while IFS=$'\t' read -r case input page _ hash _; do
    [[ $case == \#* || -z $case ]] && continue
    local out="$tmp/pages-$label-$case"
    if [ "$case" != "$previous" ]; then
      keys "$input" | (cd / && "$program" --headless --pages "$out" >/dev/null) ||
        { fail "$label: $case: status $?"; bad=1; }
      previous="$case"
    fi
    local differ
    differ="$(compare -metric AE "$root/tests/golden/images/$hash.png" "$out/page$page.png" \
      null: 2>&1 || true)"
    [ "$differ" = 0 ] || { fail "$label: $case page $page: $differ pixels differ"; bad=1; }
  done <"$root/tests/golden/cases.tsv"
  [ $bad -ne 0 ] || pass "$label: the pages of every golden case, run from /"
}

# The installed program records a GIF and a WebP through its recording
# module, and an MP4 through its video module.
recordings() {
  local program="$1" label="$2" ext
  for ext in gif webp mp4; do
    local file="$tmp/recording-$label.$ext"
    head -c 200 /dev/zero | tr '\0' x | (cd / && "$program" --headless --record "$file" >/dev/null) &&
      file -b "$file" | grep -q -e '^GIF image' -e '^RIFF .* Web/P image' -e '^ISO Media' ||
      { fail "$label: the $ext recording"; return; }
  done
  pass "$label: a GIF, a WebP and an MP4 recording, through the installed modules"
}

# No installed ELF file may carry a search path (the build tree's least of
# all), and every library it needs must come from the system.
search_paths() {
  local dir="$1" label="$2" file bad=0
  while IFS= read -r file; do
    if readelf -d "$file" | grep -Eq 'RPATH|RUNPATH'; then
      fail "$label: $file carries a library search path"
      bad=1
    fi
    if ldd "$file" | grep -Eq "not found|$root"; then
      fail "$label: $file: $(ldd "$file" | grep -E "not found|$root")"
      bad=1
    fi
  done < <(find "$dir" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
  [ $bad -ne 0 ] || pass "$label: no library search path; the system's libraries"
}

# A virtual X server for the window checks. It never resets: by default it
# does so when its last client leaves, and drops one that connects meanwhile.
start_x() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
  xvfb=$!
  within 100 test -s "$tmp/display" || { fail "Xvfb did not start"; return 1; }
  display=":$(head -n1 "$tmp/display")"
}

# The window module loads from the installed place: Enter ends the drawing
# and Esc the playback, status 0 and nothing on standard error.
window_runs() {
  local program="$1" label="$2" status=0
  printf '\r\033' | (cd / && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display" \
    "$program" --window >/dev/null 2>"$tmp/window.err") || status=$?
  if [ $status -eq 0 ] && [ ! -s "$tmp/window.err" ]; then
    pass "$label: --window under Xvfb"
  else
    fail "$label: --window: status $status: $(cat "$tmp/window.err")"
  fi
}

# The screensaver hosts' links lead to the program, its settings file is
# well-formed XML for the program, every option it gives is one the program
# takes, and the installed xsecurelock saver draws into the window that
# XSCREENSAVER_WINDOW names until SIGTERM ends it.
screensaver() {
  local root="$1" program="$2" label="$3" link bad=0 arg status=0
  for link in libexec/xscreensaver/starburst libexec/xsecurelock/saver_starburst; do
    if [ ! -L "$root/$link" ] || [ "$(readlink -f "$root/$link")" != "$(readlink -f "$program")" ]; then
      fail "$label: $link does not lead to the program"
      bad=1
    fi
  done
  local xml="$root/share/xscreensaver/config/starburst.xml"
  if ! xmllint --noout "$xml" 2>"$tmp/xml.err"; then
    fail "$label: starburst.xml: $(cat "$tmp/xml.err")"
    bad=1
  elif [ "$(xmllint --xpath 'string(/screensaver/@name)' "$xml")" != starburst ]; then
    fail "$label: starburst.xml does not name the program"
    bad=1
  fi
  while IFS= read -r arg; do
    [ -n "$arg" ] || continue
    (cd / && : | timeout 20 "$program" --headless ${arg//\%/1} >/dev/null 2>"$tmp/xml-arg.err") ||
      true
    if grep -q "unknown\|needs" "$tmp/xml-arg.err"; then
      fail "$label: starburst.xml gives '$arg', which the program refuses: $(cat "$tmp/xml-arg.err")"
      bad=1
    fi
  done < <(xmllint --xpath '//@arg | //@arg-set | //@arg-unset' "$xml" 2>/dev/null |
    sed 's/^ *arg[-a-z]*="\(.*\)"$/\1/' | grep -v -- '^--root$')
  if [ -n "${display:-}" ]; then
    local window
    window="$(DISPLAY="$display" xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')"
    (cd / && exec env -u WAYLAND_DISPLAY DISPLAY="$display" XSCREENSAVER_WINDOW="$((window))" \
      "$root/libexec/xsecurelock/saver_starburst" </dev/null >/dev/null 2>"$tmp/saver.err") &
    local saver=$!
    sleep 2
    kill -TERM "$saver" 2>/dev/null
    wait "$saver" || status=$?
    if [ $status -ne 143 ] || [ -s "$tmp/saver.err" ]; then
      fail "$label: saver_starburst: status $status: $(cat "$tmp/saver.err")"
      bad=1
    fi
  fi
  [ $bad -ne 0 ] || pass "$label: the screensaver links, starburst.xml and saver_starburst"
}

# The manual page renders without a warning, as lintian renders it.
manual_page() {
  local page="$1" warnings
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  warnings+="$(zcat -f "$page" | groff -ww -man -Tutf8 -z 2>&1)"
  if [ -z "$warnings" ]; then pass "man -l and groff -ww: no warnings"; else fail "$warnings"; fi
  zcat -f "$page" | grep -q 'several presses' || fail "the manual page does not tell of the missed presses"
}

# Completing "starburst --g" offers --gif and --gif-fps.
completion() {
  local script="$1" got
  got="$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(starburst --g); COMP_CWORD=1; COMP_LINE="starburst --g"; COMP_POINT=13
    _starburst starburst --g starburst
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$script")"
  if [ "$got" = "--gif --gif-fps " ]; then
    pass "bash completion: starburst --g -> $got"
  else
    fail "bash completion: starburst --g -> '$got'"
  fi
}

# Every option the help (and so the completion) names is one the program
# takes: the help and the parser cannot drift apart unseen.
options_taken() {
  local program="$1" script="$2" option value bad=0
  local names
  # The options' list: the word list of options (values such as --scale's
  # have lists of their own).
  names="$(sed -n 's/.*compgen -W "\(-[^"]*\)".*/\1/p' "$script")"
  [ -n "$names" ] || { fail "no option list in $script"; return; }
  for option in $names; do
    case "$option" in
      --pages) value="$tmp/taken-pages" ;;
      --gif) value="$tmp/taken.gif" ;;
      --gif-fps) value=10 ;;
      *) value="" ;;
    esac
    # An empty pipe is a key script that ends at once; /dev/null is none, and
    # a headless run without keys goes on until a signal.
    (cd / && : | timeout 20 "$program" --headless "$option" ${value:+"$value"} >/dev/null \
      2>"$tmp/taken.err") || true
    if grep -q "unknown" "$tmp/taken.err"; then
      fail "the help names $option, which the program refuses: $(cat "$tmp/taken.err")"
      bad=1
    fi
  done
  [ $bad -ne 0 ] || pass "the program takes every option the help names: $names"
}

start_x || true

# 1. The plain build, installed under a prefix of its own.
if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build >/dev/null; fi
cmake --build build -j"$jobs" --target starburst starburst_golden_keys >/dev/null
prefix="$tmp/prefix"
cmake --install build --prefix "$prefix" >/dev/null
for f in bin/starburst share/man/man6/starburst.6 share/bash-completion/completions/starburst \
  share/icons/hicolor/16x16/apps/starburst.png share/icons/hicolor/256x256/apps/starburst.png; do
  [ -f "$prefix/$f" ] || fail "prefix: no $f"
done
for name in window terminal; do
  [ -n "$(find "$prefix/lib"* -path "*/starburst/starburst-$name.so")" ] ||
    fail "prefix: no starburst-$name.so"
done
# The manual page names the folders under the prefix the install was given,
# not the one the build was configured with.
configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/CMakeCache.txt)"
if grep -q "^$prefix/lib.*/starburst/starburst-window.so$" "$prefix/share/man/man6/starburst.6" &&
  grep -q "^$prefix/libexec/xsecurelock/saver_starburst$" "$prefix/share/man/man6/starburst.6" &&
  ! grep -q "^$configured/" "$prefix/share/man/man6/starburst.6"; then
  pass "prefix: the manual page names the modules and links under $prefix"
else
  fail "prefix: the manual page names other folders than $prefix's: $(grep -E '^/' \
    "$prefix/share/man/man6/starburst.6" | head -3)"
fi
golden_pages "$prefix/bin/starburst" prefix
recordings "$prefix/bin/starburst" prefix
version="$(cd / && "$prefix/bin/starburst" --version)"
[[ $version == "starburst "[0-9]* ]] && pass "prefix: --version: $version" ||
  fail "prefix: --version: $version"
[ -z "${display:-}" ] || window_runs "$prefix/bin/starburst" prefix
search_paths "$prefix" prefix
screensaver "$prefix" "$prefix/bin/starburst" prefix

# The desktop entry as a desktop starts it: gio launches the installed entry
# ENTRY under a window manager, with /dev/null as standard input and PATH
# as given. The window opens and draws, and Ctrl+Q ends it; its process
# leaves in $launched_pid, gone by then, what it ran in $launched_exe.
launch_entry() {
  local label="$1" entry="$2" path="$3" wm wid="" pid=""
  launched_pid="" launched_exe=""
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  wm=$!
  # A window mapped before the manager is ready may stay unmapped.
  managed() { DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  within 100 managed || true
  (cd / && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display" PATH="$path" \
    gio launch "$entry" </dev/null >/dev/null 2>&1) || fail "$label: gio launch failed"
  shown() {
    wid="$(DISPLAY="$display" xdotool search --onlyvisible --name '^starburst' 2>/dev/null | head -n1)" || true
    [ -n "$wid" ]
  }
  if ! within 200 shown; then
    fail "$label: no window appeared"
  else
    pid="$(DISPLAY="$display" xdotool getwindowpid "$wid" 2>/dev/null)" || true
    launched_pid="$pid"
    launched_exe="$(readlink "/proc/$pid/exe" 2>/dev/null)" || true
    # The rays reach the window after about 5 s.
    sleep 7
    DISPLAY="$display" xdotool windowactivate --sync "$wid" key --clearmodifiers ctrl+q
    gone() { [ -n "$pid" ] && [ ! -e "/proc/$pid" ]; }
    within 100 gone || { fail "$label: Ctrl+Q did not end the launched program"; kill "$pid" 2>/dev/null || true; }
  fi
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  # The manager's mark stays on the root after it: the next launch waits for
  # its own manager.
  DISPLAY="$display" xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null || true
}

# Where the install puts the program in a folder of the usual PATH, the
# entry names it by its name: a stand-in on PATH adds --pages to the entry's
# own command line and keeps the status.
launched_by_name() {
  local label="$1" entry="$2" program="$3" bin="$tmp/launcher-bin" out="$tmp/launched"
  grep -q '^Exec=starburst --window$' "$entry" || fail "$label: the desktop entry does not start the window"
  mkdir -p "$bin"
  cat >"$bin/starburst" <<SCRIPT
#!/bin/sh
"$program" "\$@" --pages "$out" 2>"$out.err"
echo \$? >"$out.status"
SCRIPT
  chmod +x "$bin/starburst"
  launch_entry "$label" "$entry" "$bin:$PATH"
  within 100 test -s "$out.status" || true
  if [ "$(cat "$out.status" 2>/dev/null)" = 0 ] && [ "$(identify -format '%k' "$out/page1.png")" -gt 1 ]; then
    pass "$label: the desktop entry opens the window, it draws, and Ctrl+Q ends it"
  else
    fail "$label: launched: status $(cat "$out.status" 2>/dev/null): $(cat "$out.err" 2>/dev/null)"
  fi
}

# Where the prefix puts it elsewhere, the entry names the installed program,
# quoted, and gio starts it with a PATH that lacks its folder.
launched_by_path() {
  local label="$1" root="$2" entry exec
  entry="$(ls "$root"/share/applications/*.desktop)"
  exec="$(sed -n 's/^Exec=//p' "$entry")"
  if [ "$exec" != "\"$root/bin/starburst\" --window
\"$root/bin/starburst\" --wallpaper
\"$root/bin/starburst\" --root" ]; then
    fail "$label: the desktop entry's commands: $exec"
    return
  fi
  desktop-file-validate "$entry" || fail "$label: desktop-file-validate"
  launch_entry "$label" "$entry" /usr/bin:/bin
  if [ "$launched_exe" = "$root/bin/starburst" ]; then
    pass "$label: the desktop entry names $root/bin/starburst, which gio starts without it on PATH"
  else
    fail "$label: gio started '$launched_exe', not $root/bin/starburst"
  fi
}
if [ -n "${display:-}" ]; then
  unusual="$tmp/opt/star burst"
  cmake --install build --prefix "$unusual" >/dev/null
  launched_by_path "a prefix off PATH" "$unusual"
fi

# Without its module beside it, the same program says so: the window above
# came from the installed place.
cp -r "$prefix" "$tmp/moved"
find "$tmp/moved" -name starburst-window.so -delete
if [ -n "${display:-}" ]; then
  status=0
  printf '\r\033' | DISPLAY="$display" "$tmp/moved/bin/starburst" --window >/dev/null \
    2>"$tmp/moved.err" || status=$?
  grep -q "cannot load the window module" "$tmp/moved.err" && [ $status -eq 1 ] &&
    pass "prefix: without the installed module, no window" ||
    fail "prefix: a window without its module: status $status: $(cat "$tmp/moved.err")"
fi

# 2. The Debian package, and the same build installed into a DESTDIR.
JOBS="$jobs" bash scripts/package.sh "$tmp/deb" >"$tmp/package.log" 2>&1 ||
  { cat "$tmp/package.log" >&2; exit 1; }
deb="$(ls "$tmp"/deb/starburst_*.deb)"
destdir="$tmp/root"
DESTDIR="$destdir" cmake --install build-package >/dev/null
program="$destdir/usr/games/starburst"
[ -x "$program" ] || fail "DESTDIR: no usr/games/starburst"
golden_pages "$program" DESTDIR
recordings "$program" DESTDIR
[ -z "${display:-}" ] || window_runs "$program" DESTDIR
search_paths "$destdir" DESTDIR
screensaver "$destdir/usr" "$program" DESTDIR

desktop="$(ls "$destdir"/usr/share/applications/*.desktop)"
desktop-file-validate "$desktop" && pass "desktop-file-validate" || fail "desktop-file-validate"
[ -z "${display:-}" ] || launched_by_name DESTDIR "$desktop" "$program"
appstreamcli validate --no-net "$destdir"/usr/share/metainfo/*.metainfo.xml >"$tmp/as.out" 2>&1 &&
  pass "appstreamcli validate --no-net" || fail "appstreamcli: $(cat "$tmp/as.out")"
manual_page "$destdir/usr/share/man/man6/starburst.6.gz"
completion "$destdir/usr/share/bash-completion/completions/starburst"
options_taken "$program" "$destdir/usr/share/bash-completion/completions/starburst"
for size in 16 32 48 64 128 256; do
  icon="$destdir/usr/share/icons/hicolor/${size}x${size}/apps/starburst.png"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $size: wrong size"
done

# The committed icons are what the installed program draws.
bash scripts/make-icons.sh "$program" "$tmp/icons"
bad=0
for icon in data/icons/*.png; do
  differ="$(compare -metric AE "$icon" "$tmp/icons/$(basename "$icon")" null: 2>&1 || true)"
  [ "$differ" = 0 ] || { fail "$icon is not what scripts/make-icons.sh draws"; bad=1; }
done
[ $bad -ne 0 ] || pass "the icons are drawn by the program (scripts/make-icons.sh)"

# The README's and the AppStream metadata's picture is the final screen at
# 4:3, as the installed program writes it.
keys 3056*x | (cd / && "$program" --headless --scale 3 --pages "$tmp/screen" >/dev/null)
differ="$(compare -metric AE docs/final-screen.png "$tmp/screen/page0.png" null: 2>&1 || true)"
[ "$differ" = 0 ] && pass "docs/final-screen.png is the final screen at --scale 3" ||
  fail "docs/final-screen.png is not what --scale 3 --pages writes: $differ"
grep -q 'width="960" height="720"' "$destdir"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream screenshot is not given as 960 x 720"

# The package holds what the install lays out, and depends on the libraries
# of the program and of both modules.
(cd "$destdir" && find . ! -type d | sed 's#^\./#/#' | sort) >"$tmp/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's#^\./#/#' | sort >"$tmp/packed"
diff -u "$tmp/installed" "$tmp/packed" && pass "dpkg-deb -c lists what the install lists" ||
  fail "dpkg-deb -c and the install differ"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libsdl2 libsdl2-ttf fonts-dejavu-core libtermkey zlib1g libgif libwebp; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
# Installed-Size is what the files take, counted as dpkg-gencontrol counts:
# a file its size in KiB rounded up, a link or a folder 1 KiB.
size="$(dpkg-deb -f "$deb" Installed-Size)"
files="$(dpkg-deb -c "$deb" | awk '{ k += $1 ~ /^-/ ? int(($3 + 1023) / 1024) : 1 } END { print k }')"
[ "$size" = "$files" ] && pass "Installed-Size: $size KiB, what the files take" ||
  fail "Installed-Size: $size KiB for $files KiB of files"
for f in copyright changelog.Debian.gz; do
  grep -qx "/usr/share/doc/starburst/$f" "$tmp/packed" || fail "the package has no $f"
done
if lintian --fail-on error "$deb" \
  >"$tmp/lintian.out" 2>&1; then
  pass "lintian: no errors"
else
  fail "lintian"
fi
sed 's/^/  lintian: /' "$tmp/lintian.out"

if [ $failures -ne 0 ]; then
  echo "install.sh: $failures failed" >&2
  exit 1
fi
echo "install.sh: all passed"
