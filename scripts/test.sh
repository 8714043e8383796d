#!/usr/bin/env bash
# Installs what is missing, builds and runs every test under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the fuzz targets briefly.
#
# One build serves all suites: a second, unsanitized build of the same
# programs doubled the build time without finding anything the sanitized run
# misses. It is compiled by clang, which builds sanitized code in about half
# the time gcc needs: clang 16, the first to take C++20's parenthesised
# aggregate initialisation that the code uses (19 refuses Debian's rapidjson
# header). NIMBO_SKIP_SANITIZE=1 runs the suites in the normal build
# (`build/`, as scripts/run.sh makes it) instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
jobs=$(nproc)
# Half as many tests again as there are cores: the window tests spend a third
# of their time waiting on the application's animations and toasts, and with
# one test per core that time left a core idle (on 2 busy cores the tests took
# 504 s this way against 523 s). Programs that run several processes at once
# reserve more than one of these places (the PROCESSORS test property).
test_jobs=$((jobs + (jobs + 1) / 2))

if [ "${NIMBO_SKIP_SANITIZE:-0}" = 1 ]; then
  "$root/scripts/build.sh" build
  ctest --test-dir build --output-on-failure -j "$test_jobs"
else
  # The fuzz targets are built here too, on the sanitized libraries, rather
  # than in a build of their own; the benchmarks are not run here and are
  # left to the normal build.
  "$root/scripts/build.sh" build-asan -DNIMBO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DNIMBO_BUILD_FUZZ=ON -DNIMBO_BUILD_BENCH=OFF
  # Leak checking is off by default: LeakSanitizer's stop-the-world tracer
  # crashes at exit ("Tracer caught signal 11") in some engine tests while
  # JavaScriptCore's helper threads are up, after the test itself passed.
  # NIMBO_LEAK_CHECK=1 turns it on (JavaScriptCore's own allocations are
  # suppressed by tests/lsan.supp).
  # Locals stay on the machine stack (detect_stack_use_after_return=0):
  # JavaScriptCore finds the values our frames hold by scanning that stack,
  # and with the sanitizer's default (locals moved to a heap "fake stack")
  # it missed them, collected live objects and crashed later in its own code.
  ASAN_OPTIONS=detect_leaks=${NIMBO_LEAK_CHECK:-0}:abort_on_error=1:detect_stack_use_after_return=0 \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$test_jobs"
fi

if [ "${NIMBO_SKIP_FUZZ:-0}" != 1 ] && command -v clang++-16 >/dev/null; then
  if [ "${NIMBO_SKIP_SANITIZE:-0}" = 1 ]; then
    "$root/scripts/fuzz.sh" 20
  else
    "$root/scripts/fuzz.sh" 20 "$root/build-asan"
  fi
fi
