#!/usr/bin/env bash
# Figures of the browser page: the size of its files (gzip), navigation to the
# first frame on a local server, the whole drawing unpaced in the page against
# the native headless program, and the renderer's CPU with the frame intervals
# at the pace, drawing and playing back. Builds what is missing first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh browser
bash scripts/web.sh --build-only >/dev/null
if [ ! -x build/starburst ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j4 --target starburst >/dev/null
(cd tests/web && [ -d node_modules/puppeteer-core ] || PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
node tests/web/bench.mjs "$PWD/build/starburst"
