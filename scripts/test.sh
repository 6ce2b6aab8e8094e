#!/usr/bin/env bash
# Sets up a fresh machine (packages), builds, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLYWAY_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh" --stamp "$build/.installed-state"
"$here/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
