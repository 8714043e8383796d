#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program on its bundled demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
exec "$root/build/tools/nimbo-info/nimbo-info" "$@"
