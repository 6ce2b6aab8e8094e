#!/usr/bin/env bash
# Sets up a fresh machine (packages), builds, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build=${TALLYWAY_BUILD_DIR:-$here/build}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
