#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for N seconds (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DNIMBO_BUILD_FUZZ=ON \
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
  "$exe" "${dirs[@]}" -max_total_time="$seconds" -print_final_stats=0 >/dev/null 2>"$root/build-fuzz/$t.log" \
    || { tail -n 40 "$root/build-fuzz/$t.log"; exit 1; }
done
