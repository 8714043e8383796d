#!/bin/sh
# Builds instanced.js with Debian's emscripten (emcc 3.1.6), so the tests need
# no emcc: `sh build-fixture.sh` in this directory, then commit instanced.js.
# The module is inside the loader (SINGLE_FILE).
set -eu
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
cd "$(dirname "$0")"
emcc src/instanced.c -O2 -sSINGLE_FILE=1 -sEXIT_RUNTIME=0 -sMAX_WEBGL_VERSION=1 -o instanced.js
