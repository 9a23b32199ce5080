#!/usr/bin/env bash
# Every command of the README, run as it is written, from the checkout, so
# that the README cannot go stale. Each command of each code block (a line,
# with the lines its trailing backslashes join) runs in its own bash and must
# end with status 0 within 15 minutes. The rules below say how the commands
# that need more run: a command that matches a rule's pattern takes its
# rule's clauses, and a rule that no command matches fails the check.
#
# The commands change nothing outside the checkout and the scratch folder:
# HOME is a scratch folder, `sudo` runs its command as this user, installs
# go into DESTDIR in the scratch folder, and `apt` only simulates. The files
# and folders the commands make in the checkout are removed at the end, the
# build folders excepted.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

# rule PATTERN CLAUSE...: how a command that matches the extended regular
# expression PATTERN runs. The clauses:
#   skip REASON    it does not run, for the reason given
#   display        with DISPLAY on a virtual X server (else there is none)
#   input FORMAT   its standard input is printf FORMAT (else /dev/null)
#   until TEXT     it passes once its output shows TEXT, and is then ended
#   runs SECONDS   it passes when it still runs after SECONDS, and is ended
#   before SHELL   SHELL runs first, in the same bash
rules=()
declare -A rule_skip=() rule_display=() rule_input=() rule_until=() rule_runs=() rule_before=()
rule() {
  local n=${#rules[@]}
  rules+=("$1")
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      skip) rule_skip[$n]="$2"; shift ;;
      display) rule_display[$n]=1 ;;
      input) rule_input[$n]="$2"; shift ;;
      until) rule_until[$n]="$2"; shift ;;
      runs) rule_runs[$n]="$2"; shift ;;
      before) rule_before[$n]="$2"; shift ;;
      *) echo "readme.sh: unknown clause $1" >&2; exit 2 ;;
    esac
    shift
  done
}

rule '^bash scripts/test\.sh' skip "the test command, which runs this check"
# Enter at the first key poll starts the playback; the end of the key
# script then ends the run.
rule '^bash scripts/run\.sh' display input '\r'
rule '^bash scripts/web\.sh' until 'Serving '
rule 'starburst --root$' display runs 5
rule '^starburst --root \\n\\$' skip "an entry of the programs list in ~/.xscreensaver"
# A short frame dump stands in for a whole run's.
rule 'DIR/frames\.ffconcat' \
  before 'rm -f run.mkv; [ -f DIR/frames.ffconcat ] ||
    head -c 400 /dev/zero | tr "\0" x | starburst --headless --frames DIR >/dev/null'

scratch="$(mktemp -d)"
xvfb=""
# What the checkout held before, two levels deep (the build folders aside).
existing="$scratch/existing"
listing() { find . -mindepth 1 -maxdepth 2 \( -name .git -o -path './build*' \) -prune -o -print | sort; }
listing >"$existing"
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  listing | comm -13 "$existing" - | while IFS= read -r made; do rm -rf -- "$made"; done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/home" "$scratch/bin"
# `starburst`, as the README calls the installed program, is the build's.
ln -s "$root/build/starburst" "$scratch/bin/starburst"

display=""
start_display() {
  [ -z "$display" ] || return 0
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
  done
  [ -s "$scratch/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  display=":$(cat "$scratch/display")"
}

# The README's code blocks, as "LINE<TAB>COMMAND" records ended by NUL: its
# indented blocks and its fenced ones (the fences of other languages than
# the shell's aside), with a trailing backslash joining the next line.
commands() {
  awk '
    function flush() { if (cmd != "") printf "%d\t%s%c", at, cmd, 0; cmd = "" }
    function take(line) {
      if (cmd == "") { if (line ~ /^[ \t]*(#.*)?$/) return; at = NR }
      else cmd = cmd "\n"
      cmd = cmd line
      if (line !~ /\\$/) flush()
    }
    /^ *```/ {
      if (fence) { fence = 0; flush() }
      else { fence = 1; shell = ($0 ~ /^ *``` *(sh|bash|shell|console)? *$/) }
      prev_blank = 0; next
    }
    fence { if (shell) take($0); next }
    inblock && /^ *$/ { next }
    inblock && /^    / { sub(/^ +/, ""); take($0); next }
    inblock { inblock = 0; flush() }
    /^    / && prev_blank { inblock = 1; sub(/^ +/, ""); take($0); next }
    { prev_blank = ($0 ~ /^ *$/) }
    END { flush() }
  ' README.md
}

failures=0
declare -A used=()
run() {  # line command
  local line="$1" command="$2" r=-1 i
  for i in "${!rules[@]}"; do
    if [[ $command =~ ${rules[$i]} ]]; then r=$i; break; fi
  done
  local label="README line $line: ${command%%$'\n'*}"
  if [ "$r" -ge 0 ]; then
    used[$r]=1
    if [ -n "${rule_skip[$r]:-}" ]; then
      echo "skipped: $label (${rule_skip[$r]})"
      return
    fi
  fi
  local env=(-u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/home" DESTDIR="$scratch/destdir"
    PATH="$scratch/bin:$PATH")
  if [ "$r" -ge 0 ] && [ -n "${rule_display[$r]:-}" ]; then
    start_display
    env+=(DISPLAY="$display")
  fi
  : >"$scratch/input"
  if [ "$r" -ge 0 ] && [ -n "${rule_input[$r]:-}" ]; then
    # shellcheck disable=SC2059 # the rule's input is a printf format
    printf -- "${rule_input[$r]}" >"$scratch/input"
  fi
  local before=""
  [ "$r" -lt 0 ] || before="${rule_before[$r]:-}"
  local script="sudo() { \"\$@\"; }
apt() { command apt-get --simulate \"\$@\"; }
${before:+$before || exit 125
}$command"
  local log="$scratch/log" status=0 seconds=0
  : >"$log"
  env "${env[@]}" timeout -k 10 900 bash -c "$script" <"$scratch/input" >"$log" 2>&1 &
  local pid=$!
  if [ "$r" -ge 0 ] && [ -n "${rule_until[$r]:-}${rule_runs[$r]:-}" ]; then
    local until="${rule_until[$r]:-}" runs="${rule_runs[$r]:-}" passed=0
    while kill -0 "$pid" 2>/dev/null && [ "$seconds" -lt 9000 ]; do
      if [ -n "$until" ] && grep -qF -- "$until" "$log"; then passed=1; break; fi
      if [ -n "$runs" ] && [ "$seconds" -ge $((runs * 10)) ]; then passed=1; break; fi
      sleep 0.1
      seconds=$((seconds + 1))
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    if [ $passed -eq 1 ]; then
      echo "ok: $label (${until:+showed \"$until\"}${runs:+still ran after $runs s})"
      return
    fi
    status="${status} before it ${until:+showed \"$until\"}${runs:+had run $runs s}"
  else
    wait "$pid" || status=$?
    if [ "$status" = 0 ]; then
      echo "ok: $label"
      return
    fi
  fi
  echo "FAIL: $label: status $status; its output ends:" >&2
  tail -n 15 "$log" | sed 's/^/    /' >&2
  failures=$((failures + 1))
}

while IFS=$'\t' read -r -d '' line command; do
  run "$line" "$command"
done < <(commands)
for i in "${!rules[@]}"; do
  [ -n "${used[$i]:-}" ] && continue
  echo "FAIL: no command of the README matches the rule '${rules[$i]}'" >&2
  failures=$((failures + 1))
done
[ $failures -eq 0 ] || exit 1
echo "ok: every command of the README"
