#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: the application
# (nimbo-app) against a local resource server (resource-server) that serves
# the demo web game's site built under build/examples/webgame/site. With a
# display the game opens in a window (Ctrl-C stops it); without one it runs
# 300 frames headless and saves the last frame to build/app.png. Every run
# gets a sandbox of its own (home and keyring under build/runs/, removed when
# the run ends), so each run shows the base-package update and two runs on
# one tree do not disturb each other. Extra arguments go to nimbo-app (see
# nimbo-app --help). With --with-usercentre first, the local stand-in
# user-centre server (usercentre-server, loopback only, canned accounts) is
# started too and the application runs the publisher's channel against it:
# the game's login and payment open the SDK's login window and pay centre.
# Without a Secret Service on the session bus, the application runs under a
# private one with gnome-keyring (see start_private_keyring below).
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
mkdir -p "$root/build/runs"
run_dir=$(mktemp -d "$root/build/runs/run.XXXXXX")
home="$run_dir/home"
portfile="$run_dir/resource-port"
ucportfile="$run_dir/usercentre-port"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$run_dir"
}
trap cleanup EXIT
# The diagnostics of the helpers (bus, keyring) are debug output.
case "${NIMBO_LOG_LEVEL:-}" in
  [Dd][Ee][Bb][Uu][Gg]) exec {helper_log}>&2 ;;
  *) exec {helper_log}>/dev/null ;;
esac

"$server" --root "$site" --port 0 --port-file "$portfile" --quiet &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 100); do
  [ -s "$portfile" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "run.sh: the resource server did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$portfile" ] || { echo "run.sh: the resource server did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$portfile")"

extra=()
if [ "$with_usercentre" = 1 ]; then
  "$root/build/tools/usercentre-server/usercentre-server" --port 0 --port-file "$ucportfile" &
  uc_pid=$!
  pids+=("$uc_pid")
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
# the run's own directory and goes with it. Without those tools the
# application falls back to its owner-only file and says so.
has_secret_service() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  local names
  names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames 2>/dev/null; dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null) || true
  grep -q '"org.freedesktop.secrets"' <<<"$names"
}
# Starts the private bus and the keyring; false when they cannot be had.
start_private_keyring() {
  local keyring="$run_dir/keyring" address_file="$run_dir/bus-address"
  mkdir -p "$keyring/data" "$keyring/run"
  chmod 700 "$keyring/run"
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address_file" >&"$helper_log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 200); do
    [ -s "$address_file" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || return 1
    sleep 0.05
  done
  [ -s "$address_file" ] || return 1
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
  # A throwaway keyring: a random password, never shown or kept.
  head -c 18 /dev/urandom | base64 | tr -d "\n" |
    XDG_DATA_HOME="$keyring/data" XDG_RUNTIME_DIR="$keyring/run" \
      gnome-keyring-daemon --unlock --components=secrets --foreground >&"$helper_log" 2>&1 &
  local keyring_pid=$!
  pids+=("$keyring_pid")
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    kill -0 "$keyring_pid" 2>/dev/null || return 1
    sleep 0.05
  done
}
if ! has_secret_service && command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null &&
   command -v gnome-keyring-daemon >/dev/null; then
  start_private_keyring || echo "run.sh: the run's own keyring did not start; secrets go to the owner-only file" >&2
fi

export NIMBO_HOME="$home"
if [ -n "${DISPLAY:-}" ]; then
  "$app" --server "$url" "${extra[@]}" "$@"
else
  "$app" --server "$url" --headless --frames 300 --screenshot "$root/build/app.png" "${extra[@]}" "$@"
fi
