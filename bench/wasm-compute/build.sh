#!/bin/sh
# Builds compute.wasm with Debian's emscripten (emcc 3.1.6): the export
# run(n) and no imports, so the page instantiates it as it is.
set -eu
cd "$(dirname "$0")"
emcc compute.c -O3 -sSTANDALONE_WASM --no-entry -sEXPORTED_FUNCTIONS=_run -o compute.wasm
