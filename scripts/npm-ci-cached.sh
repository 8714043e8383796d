#!/usr/bin/env bash
# Installs the packages package-lock.json pins into ./node_modules, as
# `npm ci` does, keeping a copy of the result outside the tree under the
# lock file's hash: a new clone's build copies it instead of unpacking and
# checking every package again. Usage (in the folder with the package files):
#   scripts/npm-ci-cached.sh [npm]
set -euo pipefail
npm=${1:-npm}
key=$(sha256sum package-lock.json | cut -d' ' -f1)
cache=${NIMBO_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nimbo/npm}/$key
rm -rf node_modules
if [ -f "$cache/complete" ] && cp -a "$cache/node_modules" node_modules 2>/dev/null; then
  exit 0
fi
rm -rf node_modules
"$npm" ci --ignore-scripts --no-audit --no-fund --loglevel=error
# Kept only whole: copied beside the final name, then moved into place, so a
# build that stops half-way or runs next to another leaves nothing partial.
mkdir -p "$(dirname "$cache")"
tmp=$(mktemp -d "$cache.XXXXXX")
if cp -a node_modules "$tmp/node_modules" && touch "$tmp/complete" && mv -T "$tmp" "$cache" 2>/dev/null; then
  :
else
  rm -rf "$tmp"
fi
