#!/bin/sh
# Builds the IDBFS save program with Debian's emscripten (emcc 3.1.6) into
# ../pages/idbfs/, so the benchmark needs no emcc: `sh build.sh` in this
# directory, then commit ../pages/idbfs/.
set -eu
# Debian keeps the optimiser's acorn where any node finds it through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
cd "$(dirname "$0")"
rm -rf ../pages/idbfs
mkdir -p ../pages/idbfs
emcc save.c -O2 -sMINIFY_HTML=0 -sEXIT_RUNTIME=0 -sALLOW_MEMORY_GROWTH=1 -lidbfs.js \
    --shell-file shell.html -o ../pages/idbfs/save.html
