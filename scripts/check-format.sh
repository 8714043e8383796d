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
# Formats a copy and compares (one clang-format per 64 files, not per file).
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp .clang-format "$copy/"
printf '%s\0' "${files[@]}" | xargs -0 cp --parents -t "$copy"
(cd "$copy" && printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format -i)
bad=$(for f in "${files[@]}"; do cmp -s "$f" "$copy/$f" || echo "$f"; done)
if [ -n "$bad" ]; then
  echo "These files are not formatted as .clang-format says (scripts/check-format.sh --fix formats them):"
  echo "$bad"
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
