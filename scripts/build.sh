#!/usr/bin/env bash
# Configures and builds into ./build (or $TALLYWAY_BUILD_DIR): everything, or only the targets named
# (run.sh builds "programs": the application, the dictation program and the stand-in server).
#
# Configuring is done again only when its arguments or the machine (machine-state.sh: the packages,
# whisper.cpp) changed since the last time; a changed CMakeLists.txt makes the build configure again
# by itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLYWAY_BUILD_DIR:-$here/build}
# TALLYWAY_WHISPER_PREFIX: where install-whisper.sh put whisper.cpp, when not in its default place.
arguments=(-S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
    ${TALLYWAY_WHISPER_PREFIX:+-DTALLYWAY_WHISPER_PREFIX="$TALLYWAY_WHISPER_PREFIX"})
configured="$build/.configured"
wanted="$(printf '%s\n' "${arguments[@]}")
$("$here/scripts/machine-state.sh")"
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$configured" 2>/dev/null)" != "$wanted" ]; then
    rm -f "$configured"
    cmake "${arguments[@]}" >/dev/null
    printf '%s\n' "$wanted" >"$configured"
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
