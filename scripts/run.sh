#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: the application
# (nimbo-app) against a local resource server (resource-server) that serves
# the demo web game's site built under build/examples/webgame/site. With a
# display the game opens in a window (Ctrl-C stops it); without one it runs
# 300 frames headless and saves the last frame to build/app.png. The
# application's sandbox is build/run-home, fresh for every run, so each run
# shows the base-package update. Extra arguments go to nimbo-app (see
# nimbo-app --help). With --with-usercentre first, the local stand-in
# user-centre server (usercentre-server, loopback only, canned accounts) is
# started too and the application runs the publisher's channel against it:
# the game's login and payment open the SDK's login window and pay centre.
# Without a Secret Service on the session bus, the application runs under a
# private one with gnome-keyring (see run_app below).
set -euo pipefail
with_usercentre=0
if [ "${1:-}" = "--with-usercentre" ]; then
  with_usercentre=1
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build

server="$root/build/tools/resource-server/resource-server"
app="$root/build/app/main/nimbo-app"
site="$root/build/examples/webgame/site"
home="$root/build/run-home"
rm -rf "$home"
portfile=$(mktemp)
"$server" --root "$site" --port 0 --port-file "$portfile" --quiet &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 100); do
  [ -s "$portfile" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "run.sh: the resource server did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$portfile" ] || { echo "run.sh: the resource server did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$portfile")"

extra=()
if [ "$with_usercentre" = 1 ]; then
  ucportfile=$(mktemp)
  "$root/build/tools/usercentre-server/usercentre-server" --port 0 --port-file "$ucportfile" &
  uc_pid=$!
  trap 'kill "$server_pid" "$uc_pid" 2>/dev/null || true; rm -f "$portfile" "$ucportfile"' EXIT
  for _ in $(seq 100); do
    [ -s "$ucportfile" ] && break
    kill -0 "$uc_pid" 2>/dev/null || { echo "run.sh: the user-centre server did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$ucportfile" ] || { echo "run.sh: the user-centre server did not start" >&2; exit 1; }
  ucport=$(cat "$ucportfile")
  # The SDK's web pages live on the API base; the customer-service chat,
  # elsewhere in production, is the stand-in's own page too.
  extra=(--usercentre "http://127.0.0.1:$ucport/sdkapicoupon2/"
         --usercentre-chat "http://127.0.0.1:$ucport/webchatbot/h5chat.html")
fi

# The application keeps the player's login secrets in the desktop's Secret
# Service. Where the session bus offers none, the run gets one of its own: a
# private session bus with an unlocked gnome-keyring whose keyring lives in
# build/run-keyring (fresh each run). Without those tools the application
# falls back to its owner-only file and says so.
has_secret_service() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  local names
  names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames 2>/dev/null; dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null) || true
  grep -q '"org.freedesktop.secrets"' <<<"$names"
}
run_app() {
  if has_secret_service || ! command -v dbus-run-session >/dev/null || ! command -v dbus-send >/dev/null ||
     ! command -v gnome-keyring-daemon >/dev/null; then
    "$@"
    return
  fi
  local keyring="$root/build/run-keyring"
  rm -rf "$keyring"
  mkdir -p "$keyring/data" "$keyring/run"
  chmod 700 "$keyring/run"
  echo "run.sh: no Secret Service on the session bus; the run gets its own (gnome-keyring on a private bus)"
  XDG_DATA_HOME="$keyring/data" XDG_RUNTIME_DIR="$keyring/run" dbus-run-session -- sh -c '
    # A throwaway keyring: a random password, never shown or kept.
    head -c 18 /dev/urandom | base64 | tr -d "\n" |
      gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
    keyring=$!
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
      kill -0 "$keyring" 2>/dev/null || break
      sleep 0.05
    done
    "$@"
    status=$?
    kill "$keyring" 2>/dev/null
    exit $status' sh "$@"
}

export NIMBO_HOME="$home"
if [ -n "${DISPLAY:-}" ]; then
  run_app "$app" --server "$url" "${extra[@]}" "$@"
else
  run_app "$app" --server "$url" --headless --frames 300 --screenshot "$root/build/app.png" "${extra[@]}" "$@"
fi
