#!/bin/sh
# Builds the WebAssembly game fixtures with Debian's emscripten (emcc 3.1.6),
# so the tests need no emcc: `sh build-fixtures.sh` in this directory, then
# commit fixtures/. Each build is Emscripten's own page (-o game.html) left
# as Emscripten wrote it, the module, its loader and the preloaded data.
set -eu
# Debian keeps the optimiser's acorn where any node finds it through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
cd "$(dirname "$0")"
common="-O2 -sMINIFY_HTML=0 -sEXIT_RUNTIME=0 -lidbfs.js --preload-file src/data@/data"
rm -rf fixtures
mkdir -p fixtures/gl fixtures/canvas
emcc src/game.c -DGAME_GL $common -sMAX_WEBGL_VERSION=1 -o fixtures/gl/game.html
emcc src/game.c $common -o fixtures/canvas/game.html
