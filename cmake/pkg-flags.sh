#!/bin/sh
# Asks pkg-config for the flags of several libraries in one process.
# Arguments are NAME=module[,module...]; for each, one tab-separated line:
#   NAME <tab> ok <tab> compile flags <tab> link flags
#   NAME <tab> missing <tab> what pkg-config said
for spec in "$@"; do
  name=${spec%%=*}
  modules=$(printf '%s' "${spec#*=}" | tr ',' ' ')
  # shellcheck disable=SC2086
  if cflags=$(pkg-config --cflags $modules 2>/dev/null) && libs=$(pkg-config --libs $modules 2>/dev/null); then
    printf '%s\tok\t%s\t%s\n' "$name" "$cflags" "$libs"
  else
    why=$(pkg-config --print-errors --exists $modules 2>&1 | tr '\t\n' '  ')
    printf '%s\tmissing\t%s\n' "$name" "$why"
  fi
done
