#!/usr/bin/env bash
# Configures and builds into ./build (or $TALLYWAY_BUILD_DIR): everything, or only the targets named
# (run.sh builds "programs": the application, the dictation program and the stand-in server).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLYWAY_BUILD_DIR:-$here/build}
# TALLYWAY_WHISPER_PREFIX: where install-whisper.sh put whisper.cpp, when not in its default place.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    ${TALLYWAY_WHISPER_PREFIX:+-DTALLYWAY_WHISPER_PREFIX="$TALLYWAY_WHISPER_PREFIX"} >/dev/null
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
