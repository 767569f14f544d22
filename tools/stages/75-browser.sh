#!/usr/bin/env bash
# Browser: the page client (bridge/web/rcw.js) and the desk page run in
# Debian's headless Chromium, driven by playwright-core from the committed
# lock file, against rcwd and the simulated backends. Nothing downloads a
# browser build. The test run leaves a screenshot of the desk page in
# build/browser/screenshots.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
need_packages libboost-dev chromium fonts-wqy-zenhei openssl
# A machine whose Node.js comes with its own npm keeps it.
command -v node >/dev/null && command -v npm >/dev/null || need_packages nodejs npm

(cd "$ROOT/bridge/web/tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
# Preset browser: build/browser.
cd "$ROOT"
cmake --preset browser >/dev/null
cmake --build --preset browser -j"$JOBS"
# The npm package of the page client, as the release carries it.
cmake --build --preset browser --target web_package
ctest --preset browser
