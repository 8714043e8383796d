#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [dir] [cmake -D...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
cmake --build "$root/$dir"
