#!/usr/bin/env bash
# The browser page: build it with emscripten and run its tests in Debian's
# chromium. scripts/install-deps.sh installs both (scripts/packages/web.txt
# and browser.txt); the tests' npm packages come from
# tests/web/package-lock.json.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
bash scripts/install-deps.sh
if ! command -v npm >/dev/null; then
  # Debian's own node comes without npm (other builds of node bring it).
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
bash scripts/web.sh --build-only
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
node --test tests/web/
