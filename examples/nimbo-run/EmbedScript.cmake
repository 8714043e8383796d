# Writes a script as a C++ character array.
# Usage: cmake -DIN=<script> -DOUT=<file.cpp> -DNAME=<symbol> -P EmbedScript.cmake
file(READ ${IN} _text)
if(_text MATCHES "\\)nimbo_script\"")
  message(FATAL_ERROR "${IN} holds the raw string's end marker")
endif()
file(CONFIGURE OUTPUT ${OUT} CONTENT
  "// Generated at build time from ${IN}; do not edit.\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"nimbo_script(@_text@)nimbo_script\";\n"
  @ONLY)
