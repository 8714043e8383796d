#!/bin/sh
# Builds the sound program's fixtures with Debian's emscripten (emcc 3.1.6),
# so the tests need no emcc: `sh build-fixtures.sh` in this directory, then
# commit fixtures/. Each build is Emscripten's minimal page with the module
# and its loader, as Emscripten wrote them. (Emscripten's SDL 2 is a port it
# downloads; its built-in SDL is the one that builds offline.)
set -eu
# Debian keeps the optimiser's acorn where any node finds it through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
cd "$(dirname "$0")"
common="-O2 -sMINIFY_HTML=0 -sEXIT_RUNTIME=0 --shell-file /usr/share/emscripten/src/shell_minimal.html"
rm -rf fixtures
mkdir -p fixtures/openal fixtures/sdl
emcc src/tone.c $common -lopenal -o fixtures/openal/tone.html
emcc src/tone.c -DTONE_SDL $common -lSDL -o fixtures/sdl/tone.html
