#!/usr/bin/env bash
# The run command's package lists hold everything its build needs. The
# program target is built the way scripts/run.sh builds it, in a fresh
# folder; every header the compiler read (its .d files), every library the
# program and its modules load (ldd), every tool the build ran (the
# compiler, make, cmake, pkg-config) and, where strace can follow the build,
# every other file it opened or ran is mapped to its Debian package
# (dpkg -S). Each package must be in one of run.sh's lists, a dependency of
# one (apt-cache depends --recurse), or of priority required or important,
# which every Debian system has. The test command installs every list first,
# so a package missing from run.sh's lists would go unseen without this.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
build="$root/build-run-packages"
rm -rf "$build"

# The lists run.sh installs, from its own line.
read -r -a components < <(sed -n 's/^components=(\(.*\))$/\1/p' scripts/run.sh)
[ ${#components[@]} -gt 0 ] || { echo "FAIL: no components=(...) line in scripts/run.sh" >&2; exit 1; }

# Where strace can follow the build, it names every file the configure and
# the build opened or ran: the .pc files, the generators' inputs, the
# programs behind the compiler.
trace="$(mktemp)"
trap 'rm -rf "$build" "$trace"' EXIT
tracer=()
if strace -f -o /dev/null true 2>/dev/null; then
  tracer=(strace -f -z -qq -e 'trace=execve,open,openat' -e signal=none -o "$trace")
else
  echo "note: strace cannot follow the build here; only its headers, tools and libraries count"
fi
# The depfiles are the Makefile generator's; run.sh's own build is
# whatever the user's default is.
if ! log="$(CMAKE_GENERATOR="Unix Makefiles" STARBURST_RUN_BUILD="$build" \
  "${tracer[@]}" bash scripts/run.sh --version 2>&1)"; then
  echo "$log" >&2
  echo "FAIL: scripts/run.sh did not build and run the program" >&2
  exit 1
fi

# Files outside the checkout that the build read or the program maps.
declare -A used=()  # path -> what needed it
while IFS= read -r path; do
  used[$path]="a header the build read"
done < <(find "$build" -name '*.d' -exec cat {} + | tr -s ' \\\n' '\n' |
  grep '^/' | grep -v ':$' | grep -v "^$root/" | xargs -r realpath -m -s -- | sort -u)
while IFS= read -r path; do
  used[$path]="a tool the build ran"
done < <(sed -n -E 's/^(CMAKE_[A-Z]*COMPILER|CMAKE_MAKE_PROGRAM|CMAKE_AR|CMAKE_LINKER|CMAKE_COMMAND|PKG_CONFIG_EXECUTABLE):[A-Z]*=(\/.*)$/\2/p' \
  "$build/CMakeCache.txt")
# Of the traced files, those no package ships (caches, generated files) are
# the system's own. What pkg-config opens is left to the modules the build
# requires: it also reads the .pc files of optional probes (FindX11 looks
# for fontconfig) when they happen to be installed. Locale data is read only
# where it is installed.
declare -A traced=()
while IFS= read -r path; do
  [ -f "$path" ] || continue
  [ -z "${used[$path]:-}" ] || continue
  used[$path]="a file the build opened or ran"
  traced[$path]=1
done < <(
  awk '
    $2 ~ /^execve\("/ {
      exe[$1] = substr($0, index($0, "\"") + 1); sub(/".*/, "", exe[$1]); print exe[$1]; next
    }
    $2 ~ /^open/ && exe[$1] !~ /\/(pkg-config|pkgconf)$/ {
      path = substr($0, index($0, "\"") + 1); sub(/".*/, "", path); print path
    }' "$trace" | grep -E '^/(usr|lib|lib64|bin|sbin)/' |
    grep -vE "^$root/|^/usr/(share|lib)/locale/" | xargs -r realpath -m -s -- | sort -u
  # The .pc file of every module that the configure requires.
  sed -n 's/^__pkg_config_arguments_[A-Za-z0-9_]*:INTERNAL=\(.*REQUIRED.*\)$/\1/p' \
    "$build/CMakeCache.txt" | tr ';' '\n' | grep -vxE 'REQUIRED|QUIET|IMPORTED_TARGET|GLOBAL|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH' |
    sed 's/[<>=].*//' | sort -u | while read -r module; do
      pkg-config --path "$module" 2>/dev/null || true
    done | xargs -r realpath -m -s --
)
programs=("$build/starburst" "$build"/starburst-*.so)
ldd_out="$(ldd "${programs[@]}")"
if grep -q 'not found' <<<"$ldd_out"; then
  echo "FAIL: a library the program needs is not installed:" >&2
  grep 'not found' <<<"$ldd_out" >&2
  exit 1
fi
while IFS= read -r path; do
  used[$path]="a library the program loads"
done < <(grep -o '/[^ ]* (0x' <<<"$ldd_out" | sed 's/ (0x$//' | sort -u)
[ ${#used[@]} -gt 100 ] || { echo "FAIL: only ${#used[@]} files found: no depfiles?" >&2; exit 1; }

# Each file's package: dpkg knows a file by the path its package ships it
# under, which may be behind a link (/lib is /usr/lib, libfoo.so.1 leads
# to libfoo.so.1.2), so each file is asked for under every name it has.
declare -A names=()  # a name dpkg may know -> the file used
for path in "${!used[@]}"; do
  real="$(realpath -m -- "$path")"
  for name in "$path" "$real"; do
    names[$name]=$path
    case $name in
      /usr/lib/*) names[${name#/usr}]=$path ;;
      /lib/* | /lib64/* | /bin/* | /sbin/*) names[/usr$name]=$path ;;
    esac
  done
done
declare -A package_of=()  # file used -> its packages (a file some share)
while IFS= read -r line; do
  [[ $line == diversion\ * ]] && continue
  name="${line#*: }"
  [ -n "${names[$name]:-}" ] || continue
  packages="${line%%: /*}"
  packages="$(sed -e 's/:[a-z0-9]*//g' -e 's/,//g' <<<"$packages")"
  package_of[${names[$name]}]+=" $packages"
done < <(dpkg-query -S "${!names[@]}" 2>/dev/null || true)

# What run.sh's lists bring, and what every system has.
declare -A allowed=()
mapfile -t listed < <(for c in "${components[@]}"; do
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "scripts/packages/$c.txt"
done | grep . | sort -u)
while IFS= read -r package; do
  allowed[$package]=1
done < <(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${listed[@]}" | sed -e 's/^.*: //' -e 's/^ *//' \
  -e 's/[<>]//g' -e 's/:.*//' | sort -u)
while read -r package priority essential; do
  case "$priority/$essential" in required/* | important/* | */yes) allowed[$package]=1 ;; esac
done < <(dpkg-query -W -f='${Package} ${Priority} ${Essential}\n')

failures=0
declare -A reported=()
for path in $(printf '%s\n' "${!used[@]}" | sort); do
  read -r -a packages <<<"${package_of[$path]:-}"
  package="${packages[0]:-}"
  for p in "${packages[@]}"; do
    [ -z "${allowed[$p]:-}" ] || package=""
  done
  if [ ${#packages[@]} -eq 0 ]; then
    [ -z "${traced[$path]:-}" ] || continue
    echo "FAIL: $path (${used[$path]}) belongs to no Debian package" >&2
    failures=$((failures + 1))
  elif [ -n "$package" ] && [ -z "${reported[$package]:-}" ]; then
    reported[$package]=1
    echo "FAIL: $package, for $path (${used[$path]}), is in none of the lists" \
      "scripts/run.sh installs (${components[*]}), nor a dependency of one, nor required" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] || exit 1
echo "ok: the ${#used[@]} files of run.sh's build come from its lists" \
  "(${components[*]}) or the base system"
