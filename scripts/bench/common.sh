# shellcheck shell=bash disable=SC2154
# What the benchmark scripts that time whole commands share: the build of
# the program, the CPU-time runner, the rounds taken in turns, and the
# figures made of them. Sourced from the top of the tree; the caller sets
# `jobs`, the build's parallel jobs, `tmp`, a scratch folder, and the arrays
# `names` and `commands` (each command: the file for its standard input, then
# the program and its arguments).

# Configures FOLDER from the tree SOURCE, unless it is already, with the
# options given, and builds the program there.
build_program() {  # source folder [cmake options...]
  local src=$1 dir=$2
  shift 2
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target starburst >/dev/null
}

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
