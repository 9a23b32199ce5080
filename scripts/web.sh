#!/usr/bin/env bash
# Installs what is missing, builds the browser page into build-web/ and serves
# that folder on http://127.0.0.1:8000/ (a free port when 8000 is taken).
#   --build-only   build, do not serve
#   --port N       serve on N instead of 8000
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

serve=1
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || { echo "usage: $0 [--build-only] [--port N]" >&2; exit 2; }
      port="$2"
      shift
      ;;
    *) echo "usage: $0 [--build-only] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/install-deps.sh core web
# The page's files go to build-web/ itself, so that the folder can be copied
# to a web host as it is; CMake's own files stay in build-web/.cmake.
site="$PWD/build-web"
emcmake cmake -S . -B build-web/.cmake -DCMAKE_BUILD_TYPE=Release -DSTARBURST_WEB_DIR="$site" >/dev/null
cmake --build build-web/.cmake -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))"
echo "Built $site: index.html with index.js, index.wasm, its manifest, icons and service worker; and starburst-single.html"

[ "$serve" -eq 1 ] || exit 0
exec node frontends/web/serve.mjs "$site" "$port"
