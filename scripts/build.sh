#!/usr/bin/env bash
# Configures and builds everything into ./build (or $TALLYWAY_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLYWAY_BUILD_DIR:-$here/build}
# TALLYWAY_WHISPER_PREFIX: where install-whisper.sh put whisper.cpp, when not in its default place.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    ${TALLYWAY_WHISPER_PREFIX:+-DTALLYWAY_WHISPER_PREFIX="$TALLYWAY_WHISPER_PREFIX"} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
