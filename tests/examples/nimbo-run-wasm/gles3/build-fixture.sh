#!/bin/sh
# Builds gles3.js with Debian's emscripten (emcc 3.1.6), so the tests need no
# emcc: `sh build-fixture.sh` in this directory, then commit gles3.js. The
# module is inside the loader (SINGLE_FILE).
set -eu
# Debian keeps the optimiser's acorn where any node finds it through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
cd "$(dirname "$0")"
emcc src/gles3.c -O2 -sSINGLE_FILE=1 -sEXIT_RUNTIME=0 -sMAX_WEBGL_VERSION=2 -o gles3.js
