# shellcheck shell=bash disable=SC2154
# What the benchmark scripts that time whole commands share: the CPU-time
# runner, the rounds taken in turns, and the figures made of them. Sourced
# from the top of the tree; the caller sets `tmp`, a scratch folder, and the
# arrays `names` and `commands` (each command: the file for its standard
# input, then the program and its arguments).

# Builds the runner, which prints a command's CPU time (user plus system,
# from wait4) in microseconds.
build_cpu_runner() { cc -O2 -o "$tmp/cpu" scripts/bench/cpu_time.c; }

# One round untimed, so that every file and page exists before the first;
# then ROUNDS rounds in which the commands take turns, so that a noisy
# machine slows all of them alike. Each time goes to $tmp/times-NAME.
run_rounds() {  # rounds
  local c i r
  for c in "${commands[@]}"; do
    # shellcheck disable=SC2086
    "$tmp/cpu" $c >/dev/null
  done
  for ((r = 0; r < $1; ++r)); do
    for i in "${!commands[@]}"; do
      # shellcheck disable=SC2086
      "$tmp/cpu" ${commands[$i]} >>"$tmp/times-${names[$i]}"
    done
  done
}

# The median of a command's times, in microseconds.
median() { sort -n "$tmp/times-$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Microseconds as milliseconds.
ms() { awk -v us="$1" 'BEGIN { printf "%6.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
