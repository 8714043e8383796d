# Builds the mini-game script as the program carries it: the script runtime
# shared with the web-game script (the part of WebGame.js between its
# "@shared-runtime-begin" and "@shared-runtime-end" lines) is put in place of
# the "@shared-runtime" marker line of WAGame.js, so both scripts run one copy
# of that code. Usage: cmake -DSHARED=WebGame.js -DINPUT=WAGame.js -DOUTPUT=out -P this
cmake_minimum_required(VERSION 3.20)
file(READ "${SHARED}" _shared)
string(FIND "${_shared}" "// @shared-runtime-begin" _begin)
string(FIND "${_shared}" "// @shared-runtime-end" _end)
if(_begin LESS 0 OR _end LESS _begin)
  message(FATAL_ERROR "${SHARED}: shared runtime markers missing")
endif()
math(EXPR _length "${_end} - ${_begin}")
string(SUBSTRING "${_shared}" ${_begin} ${_length} _part)
file(READ "${INPUT}" _game)
string(FIND "${_game}" "/* @shared-runtime */" _at)
if(_at LESS 0)
  message(FATAL_ERROR "${INPUT}: no /* @shared-runtime */ marker")
endif()
string(REPLACE "/* @shared-runtime */" "${_part}" _game "${_game}")
file(WRITE "${OUTPUT}.tmp" "${_game}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
