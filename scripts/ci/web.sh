#!/usr/bin/env bash
# The browser page: build it with emscripten and run its tests in Debian's
# chromium. scripts/install-deps.sh installs both (scripts/packages/web.txt);
# the tests' npm packages come from tests/web/package-lock.json.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
bash scripts/install-deps.sh
if ! command -v npm >/dev/null; then
  # Debian's node comes without npm.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
bash scripts/web.sh --build-only
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
node --test tests/web/
