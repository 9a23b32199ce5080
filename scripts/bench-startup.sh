#!/usr/bin/env bash
# Measures what a run of the program costs as a process: the CPU time (user
# plus system, from wait4) of the start-up, of a whole headless run with its
# pages, and of the same run with the front ends linked in. The runs take
# turns, round after round, and each figure is the median of its rounds, so a
# noisy machine slows all of them alike.
# Usage: scripts/bench-startup.sh [rounds, default 41]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/bench/common.sh
. scripts/bench/common.sh
rounds=${1:-41}
jobs=$(($(nproc) < 4 ? $(nproc) : 4))

build_program . build
build_program . build-static -DSTARBURST_MODULES=OFF -DSTARBURST_BENCHMARKS=OFF

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

build_cpu_runner

# The floor: a hello world in C linked with libpng (which brings zlib, the
# one library the program maps at start for its files). A second one, in
# C++, also uses the C++ library, as the program does.
cat >"$tmp/hello.c" <<'EOF'
#include <png.h>
#include <stdio.h>

int main(void) {
  printf("hello %s\n", png_get_libpng_ver(NULL));
  return 0;
}
EOF
cat >"$tmp/hello.cpp" <<'EOF'
#include <png.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string name(argv[0]);
  std::printf("hello %s %s %d\n", png_get_libpng_ver(nullptr), name.c_str(), argc);
}
EOF
cc -O2 -o "$tmp/hello" "$tmp/hello.c" -lpng
c++ -O2 -o "$tmp/hello-cxx" "$tmp/hello.cpp" -lpng

# The keys of a whole drawing, and no more: the end of the input ends the
# program once the drawing is complete.
head -c 3056 /dev/zero | tr '\0' x >"$tmp/keys"
mkdir -p "$tmp/pages" "$tmp/pages-static"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] && shmPages=$(mktemp -d "$shm/starburst-bench-XXXXXX") || shmPages=
trap 'rm -rf "$tmp" ${shmPages:+"$shmPages"}' EXIT

names=(hello hello-cxx version version-static headless headless-static pages pages-static)
commands=(
  "/dev/null $tmp/hello"
  "/dev/null $tmp/hello-cxx"
  "/dev/null build/starburst --version"
  "/dev/null build-static/starburst --version"
  "$tmp/keys build/starburst --headless"
  "$tmp/keys build-static/starburst --headless"
  "$tmp/keys build/starburst --headless --pages $tmp/pages"
  "$tmp/keys build-static/starburst --headless --pages $tmp/pages-static"
)
if [ -n "$shmPages" ]; then
  names+=(pages-memory)
  commands+=("$tmp/keys build/starburst --headless --pages $shmPages")
fi

run_rounds "$rounds"

declare -A m
for n in "${names[@]}"; do m[$n]=$(median "$n"); done

echo "CPU time (user + system), median of $rounds alternating rounds"
echo
labels=(
  "hello world in C with libpng"
  "the same in C++, using the C++ library"
  "starburst --version"
  "starburst --version, front ends linked in"
  "headless run, whole drawing"
  "the same, front ends linked in"
  "headless run, whole drawing, pages"
  "the same, front ends linked in"
  "headless run, whole drawing, pages in memory"
)
for i in "${!names[@]}"; do printf '%-52s %s\n' "${labels[$i]}" "$(ms "${m[${names[$i]}]}")"; done
echo
echo "starburst --version / hello world: $(ratio "${m[version]}" "${m[hello]}") (goal at most 1.3);" \
  "/ hello world using the C++ library: $(ratio "${m[version]}" "${m[hello-cxx]}")"
saving=$(awk -v a="${m[pages]}" -v b="${m[pages-static]}" 'BEGIN { printf "%.0f", 100 * (1 - a / b) }')
echo "headless run with pages / front ends linked in: $(ratio "${m[pages]}" "${m[pages-static]}")" \
  "($saving% less CPU; goal at least 35%)"
saving=$(awk -v a="${m[headless]}" -v b="${m[headless-static]}" 'BEGIN { printf "%.0f", 100 * (1 - a / b) }')
echo "headless run without pages / front ends linked in: $(ratio "${m[headless]}" "${m[headless-static]}")" \
  "($saving% less CPU)"
echo
echo "Where the headless run with pages goes:"
printf '  %-36s %s\n' "start-up (--version)" "$(ms "${m[version]}")"
printf '  %-36s %s\n' "drawing (headless minus start-up)" "$(ms $((m[headless] - m[version])))"
printf '  %-36s %s\n' "eight pages (pages minus headless)" "$(ms $((m[pages] - m[headless])))"
if [ -n "$shmPages" ]; then
  printf '  %-36s %s\n' "  of which the disk (minus memory)" "$(ms $((m[pages] - m[pages-memory])))"
fi
