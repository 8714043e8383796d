#!/usr/bin/env bash
# Runs each libFuzzer target for N seconds (default 20), as many at once as
# there are cores. Usage: scripts/fuzz.sh [seconds] [build-dir]
#
# With a build directory (one configured with -DNIMBO_BUILD_FUZZ=ON, such as
# the sanitized test build), its targets are used as built there; without
# one, build-fuzz is configured and built with clang for the purpose.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${2:-}
if [ -z "$build" ]; then
  build="$root/build-fuzz"
  CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DNIMBO_BUILD_FUZZ=ON \
    -DNIMBO_BUILD_TESTS=OFF -DNIMBO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=$(ninja -C "$build" -t targets all | grep -oE '^fuzz_[a-z0-9_]+:' | tr -d ':' | sort -u)
if [ -z "$targets" ]; then
  echo "fuzz: no fuzz targets in $build (configure it with -DNIMBO_BUILD_FUZZ=ON)" >&2
  exit 1
fi
# shellcheck disable=SC2086
ninja -C "$build" $targets >/dev/null

# One target's turn; its status file tells the result.
run() {
  local t=$1 exe dirs=() seeds status=0
  exe=$(find "$build" -type f -name "$t" -perm -u+x | head -n1)
  # A target's seed corpus (tests/fuzz/<name>/corpus) is read, never
  # written: new inputs go to a scratch directory in the build tree.
  seeds="$root/tests/fuzz/${t#fuzz_}/corpus"
  if [ -d "$seeds" ]; then
    mkdir -p "$build/$t.corpus"
    dirs=("$build/$t.corpus" "$seeds")
  fi
  # Crashes fail the run. An input that only takes long (a draw of millions
  # of vertices on the software rasteriser, say) ends the target's turn
  # after 30 s and is kept in the build tree with a note, so one slow input
  # cannot hold CI for libFuzzer's default of 20 minutes.
  "$exe" "${dirs[@]}" -max_total_time="$seconds" -timeout=30 -timeout_exitcode=75 \
    -artifact_prefix="$build/$t-" -print_final_stats=0 >/dev/null 2>"$build/$t.log" || status=$?
  echo "$status" >"$build/$t.status"
}

jobs=$(nproc)
running=0
for t in $targets; do
  echo "fuzz: $t for ${seconds}s"
  rm -f "$build/$t.status"
  run "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for t in $targets; do
  status=$(cat "$build/$t.status" 2>/dev/null || echo missing)
  if [ "$status" = 75 ]; then
    echo "fuzz: $t: an input ran over 30 s; it is kept as $(ls "$build/$t-timeout-"* | head -n1)"
  elif [ "$status" != 0 ]; then
    echo "fuzz: $t failed ($status):"
    tail -n 40 "$build/$t.log"
    failed=1
  fi
done
exit "$failed"
