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

# detect_leaks=0: Qt, fontconfig and the QML engine keep process-lifetime caches that the leak
# checker reports at exit; those are not ours and would drown a real report.
# new_delete_type_mismatch=0: Qt's QObject private data is freed through base-class pointers whose
# sizes differ by design.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:new_delete_type_mismatch=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/scripts/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800 "$@"
