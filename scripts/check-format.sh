#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from what clang-format
# (Debian's, installed by scripts/setup.sh) makes of it under .clang-format.
# With --fix it formats them instead. Third-party files are left as they came.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | grep -v '/third_party/')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -path '*/third_party/*' -prune -o \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format -i
  exit 0
fi
# clang-format checks in place without writing (one process per 64 files);
# each file that differs is named in its first complaint. A copy compared
# file by file cost a process per file.
status=0
out=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror --ferror-limit=1 2>&1) || status=$?
bad=$(printf '%s\n' "$out" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -z "$bad" ] && [ "$status" != 0 ]; then
  echo "clang-format failed:"
  printf '%s\n' "$out"
  exit 1
fi
if [ -n "$bad" ]; then
  echo "These files are not formatted as .clang-format says (scripts/check-format.sh --fix formats them):"
  echo "$bad"
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
