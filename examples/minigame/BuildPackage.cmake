# Builds the mini-game's packages from game/ into OUT:
#   stage2.zip    the sub-package (stage2/...)
#   minigame.zip  the game: game.js, js/, game.json naming stage2.zip by its
#                 SHA-256, and stage2.zip itself so that it runs offline
# Usage: cmake -DSOURCE=<game dir> -DOUT=<dir> -P BuildPackage.cmake
cmake_minimum_required(VERSION 3.20)
set(_stage ${OUT}/stage)
file(REMOVE_RECURSE ${_stage})
file(MAKE_DIRECTORY ${_stage}/main ${_stage}/sub)
file(COPY ${SOURCE}/stage2 DESTINATION ${_stage}/sub)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/stage2.zip --format=zip stage2
                WORKING_DIRECTORY ${_stage}/sub RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot pack stage2")
endif()
file(SHA256 ${OUT}/stage2.zip STAGE2_SHA256)
file(READ ${SOURCE}/game.json.in _json)
string(REPLACE "@STAGE2_SHA256@" "${STAGE2_SHA256}" _json "${_json}")
file(WRITE ${_stage}/main/game.json "${_json}")
file(COPY ${SOURCE}/game.js ${SOURCE}/js DESTINATION ${_stage}/main)
file(COPY ${OUT}/stage2.zip DESTINATION ${_stage}/main)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/minigame.zip --format=zip game.js game.json js stage2.zip
                WORKING_DIRECTORY ${_stage}/main RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot pack the mini-game")
endif()
