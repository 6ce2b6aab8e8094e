#!/usr/bin/env bash
# Sets up a fresh machine, builds, starts the stand-in server with demo data on 127.0.0.1 and starts
# Tallyway against it in a profile of its own (its own settings and data folders under ./.run), so
# the user's real settings are never touched. Ctrl+C ends both.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build=${TALLYWAY_BUILD_DIR:-$here/build}
profile="$here/.run"
mkdir -p "$profile/home" "$profile/config" "$profile/data" "$profile/runtime"
chmod 700 "$profile/runtime"

log="$profile/devserver.log"
"$build/devserver/tallyway-devserver" --demo --open --database "$profile/devserver.sqlite" >"$log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    url=$(head -n 1 "$log" 2>/dev/null || true)
    case "$url" in http://*) break ;; esac
    sleep 0.1
done
echo "Stand-in server: $url (log: $log)"
cat "$log"

export HOME="$profile/home" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_RUNTIME_DIR="$profile/runtime"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running offscreen."
    export QT_QPA_PLATFORM=offscreen
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-run-session -- bash -c 'printf tallyway-run | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "$@"' _ \
        "$build/app/Tallyway" --server "$url"
    exit $?
fi
"$build/app/Tallyway" --server "$url"
