#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: the engine's
# command-line host (nimbo-run) on the bundled demo game. With a display it
# opens a window (close it or press Ctrl-C to stop); without one it runs 120
# frames headless and saves the last frame to build/demo.png. Extra arguments
# go to nimbo-run (see nimbo-run --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
run="$root/build/examples/nimbo-run/nimbo-run"
demo="$root/examples/demo/main.js"
if [ -n "${DISPLAY:-}" ]; then
  exec "$run" "$demo" "$@"
fi
exec "$run" "$demo" --headless --frames 120 --screenshot "$root/build/demo.png" "$@"
