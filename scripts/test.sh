#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in the normal
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# fuzz targets briefly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
jobs=$(nproc)

"$root/scripts/build.sh" build
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${NIMBO_SKIP_SANITIZE:-0}" != 1 ]; then
  "$root/scripts/build.sh" build-asan -DNIMBO_SANITIZE=ON -DNIMBO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  # Leak checking is off by default: LeakSanitizer's stop-the-world tracer
  # crashes at exit ("Tracer caught signal 11") in some engine tests while
  # JavaScriptCore's helper threads are up, after the test itself passed.
  # NIMBO_LEAK_CHECK=1 turns it on (JavaScriptCore's own allocations are
  # suppressed by tests/lsan.supp).
  ASAN_OPTIONS=detect_leaks=${NIMBO_LEAK_CHECK:-0}:abort_on_error=1 \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

if [ "${NIMBO_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" 20
fi
