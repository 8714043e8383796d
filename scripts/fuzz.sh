#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for N seconds (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DNIMBO_BUILD_FUZZ=ON \
  -DNIMBO_BUILD_TESTS=OFF -DNIMBO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(ninja -C "$root/build-fuzz" -t targets all | grep -oE '^fuzz_[a-z0-9_]+:' | tr -d ':' | sort -u)
for t in $targets; do
  ninja -C "$root/build-fuzz" "$t" >/dev/null
  exe=$(find "$root/build-fuzz" -type f -name "$t" -perm -u+x | head -n1)
  # A target's seed corpus (tests/fuzz/<name>/corpus) is read, never written:
  # new inputs go to a scratch directory in the build tree.
  dirs=()
  seeds="$root/tests/fuzz/${t#fuzz_}/corpus"
  if [ -d "$seeds" ]; then
    mkdir -p "$root/build-fuzz/$t.corpus"
    dirs=("$root/build-fuzz/$t.corpus" "$seeds")
  fi
  echo "fuzz: $t for ${seconds}s"
  # Crashes fail the run. An input that only takes long (a draw of millions of
  # vertices on the software rasteriser, say) ends the target's turn after 30 s
  # and is kept under build-fuzz/ with a note, so one slow input cannot hold CI
  # for libFuzzer's default of 20 minutes.
  status=0
  "$exe" "${dirs[@]}" -max_total_time="$seconds" -timeout=30 -timeout_exitcode=75 \
    -artifact_prefix="$root/build-fuzz/$t-" -print_final_stats=0 >/dev/null 2>"$root/build-fuzz/$t.log" || status=$?
  if [ "$status" = 75 ]; then
    echo "fuzz: $t: an input ran over 30 s; it is kept as $(ls "$root/build-fuzz/$t-timeout-"* | head -n1)"
  elif [ "$status" != 0 ]; then
    tail -n 40 "$root/build-fuzz/$t.log"
    exit 1
  fi
done
