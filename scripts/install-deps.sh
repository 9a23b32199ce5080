#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.txt that are not
# installed yet; with component names (core window ...), only those lists.
# Needs root (or sudo) only when something is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for component in "$@"; do
  [ -f "$here/packages/$component.txt" ] || { echo "no package list: $component" >&2; exit 2; }
done

missing=()
while read -r pkg; do
  [ -n "$pkg" ] || continue
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done < <(
  if [ $# -eq 0 ]; then lists=("$here"/packages/*.txt); else lists=(); fi
  for component in "$@"; do lists+=("$here/packages/$component.txt"); done
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | sort -u)

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
