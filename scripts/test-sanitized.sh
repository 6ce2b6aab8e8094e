#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers into ./build-asan (or
# $TALLYWAY_BUILD_DIR) and runs every test with CTest. The first report ends the test program, so
# a fault cannot hide behind a later pass. Extra arguments go to ctest (e.g. -R tst_vault).
# Packages are not installed here: run scripts/install-deps.sh once first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLYWAY_BUILD_DIR:-$here/build-asan}
cmake -S "$here" -B "$build" -G Ninja -DTALLYWAY_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Leaks: Qt Quick 6.4 leaves an Image's texture and pixmap-cache entry behind when a window goes
# (see lsan.supp), so every test that shows the window would fail the leak check for Qt's sake.
# Matching those suppressions needs the full unwinder (Qt has no frame pointers), which makes the
# suite about ten times slower, so the leak check is opt-in: TALLYWAY_LEAKS=1 turns it on, e.g.
#     TALLYWAY_LEAKS=1 scripts/test-sanitized.sh -R 'tst_window|tst_vault'
leaks="detect_leaks=0"
if [ "${TALLYWAY_LEAKS:-0}" = 1 ]; then
    leaks="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40"
    export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
export ASAN_OPTIONS="halt_on_error=1:$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800 "$@"
