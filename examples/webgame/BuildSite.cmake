# Builds the demo site: copies the game, zips one base package per
# basepack/v<N> directory (the game's files, that directory's files on top,
# and the version file) and writes the server's version file for the newest.
# Run with -DSOURCE=<examples/webgame> -DSITE=<out> -DSTAGE=<scratch>.
file(REMOVE_RECURSE ${SITE} ${STAGE})
set(ROOT ${SITE}/qoprem1/ios)
file(MAKE_DIRECTORY ${ROOT}/game ${ROOT}/update ${ROOT}/version)
file(COPY ${SOURCE}/game/ DESTINATION ${ROOT}/game)

file(GLOB _versions RELATIVE ${SOURCE}/basepack ${SOURCE}/basepack/v*)
set(_newest -1)
foreach(_dir ${_versions})
  string(SUBSTRING ${_dir} 1 -1 _n)
  if(NOT _n MATCHES "^[0-9]+$")
    continue()
  endif()
  set(_stage ${STAGE}/v${_n})
  file(COPY ${SOURCE}/game/ DESTINATION ${_stage})
  # The package's own files replace the game's (whatever their times).
  file(GLOB_RECURSE _overlay RELATIVE ${SOURCE}/basepack/${_dir} ${SOURCE}/basepack/${_dir}/*)
  foreach(_f ${_overlay})
    get_filename_component(_d ${_stage}/${_f} DIRECTORY)
    file(MAKE_DIRECTORY ${_d})
    file(COPY_FILE ${SOURCE}/basepack/${_dir}/${_f} ${_stage}/${_f})
  endforeach()
  file(WRITE ${_stage}/vantrel_hotfix_demo.json "{\"basepackMin\": 1, \"basepackVer\": ${_n}}\n")
  file(GLOB_RECURSE _files RELATIVE ${_stage} ${_stage}/*)
  list(SORT _files)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${ROOT}/update/v${_n}.zip --format=zip "--mtime=2024-01-01 00:00:00 UTC" ${_files}
    WORKING_DIRECTORY ${_stage}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot zip base package ${_n}")
  endif()
  if(_n GREATER _newest)
    set(_newest ${_n})
  endif()
endforeach()
if(_newest LESS 0)
  message(FATAL_ERROR "no base package under ${SOURCE}/basepack")
endif()
file(SHA256 ${ROOT}/update/v${_newest}.zip _digest)
file(WRITE ${ROOT}/version/vantrel_hotfix_demo.json
     "{\"basepackMin\": 1, \"basepackVer\": ${_newest}, \"basepackSha256\": \"${_digest}\"}\n")
