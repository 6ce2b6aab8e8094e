#!/usr/bin/env bash
# Sets up a fresh machine, builds, starts the stand-in server with demo data on 127.0.0.1 and starts
# Tallyway against it in a profile of its own (its own settings and data folders under ./.run), so
# the user's real settings are never touched. Ctrl+C ends both.
#
# The server makes a new password for its demo account on every run and prints it here, once; sign in
# with it on Tallyway's Settings screen. With --browser-signin the server offers only the browser
# sign-in instead: Tallyway opens the server's approval page, where the same email and password approve.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
signin=password
for argument in "$@"; do
    case "$argument" in
        --browser-signin) signin=browser ;;
        *) echo "usage: $0 [--browser-signin]" >&2; exit 2 ;;
    esac
done
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build=${TALLYWAY_BUILD_DIR:-$here/build}
profile="$here/.run"
# The profile holds this run's demo password (in the server's log) and the encrypted store: owner only.
umask 077
mkdir -p "$profile/home" "$profile/config" "$profile/data" "$profile/runtime"
chmod 700 "$profile" "$profile/runtime"

log="$profile/devserver.log"
"$build/devserver/tallyway-devserver" --demo --signin "$signin" --database "$profile/devserver.sqlite" >"$log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
url=
for _ in $(seq 100); do
    url=$(head -n 1 "$log" 2>/dev/null || true)
    case "$url" in http://*) grep -q '^Sign-in:' "$log" && break ;; esac
    sleep 0.1
done
case "$url" in
    http://*) ;;
    *) echo "The stand-in server did not start:" >&2; cat "$log" >&2; exit 1 ;;
esac
echo "Stand-in server: $url (log: $log)"
tail -n +2 "$log"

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
