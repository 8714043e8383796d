#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing.
# Runs apt-get update only when an install fails for want of fresh lists.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^[[:space:]]*(#|$)' "$here/debian-packages.txt")
# One query for all of them: a query per package cost about 20 s every run.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null |
  awk '$2 == "installed" {print $1}')
missing=()
for p in "${wanted[@]}"; do
  found=0
  for q in "${installed[@]}"; do
    if [ "$q" = "$p" ]; then found=1; break; fi
  done
  if [ "$found" = 0 ]; then missing+=("$p"); fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# npm installs the pinned builds of the web-game frameworks the page tests
# serve. Machines that came with Node.js have it; elsewhere Debian's does.
if ! command -v npm >/dev/null; then
  $sudo apt-get install -y --no-install-recommends nodejs npm
fi
