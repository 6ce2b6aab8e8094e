#!/usr/bin/env bash
# Sets up a fresh machine, builds what running needs, starts the stand-in server with demo data on
# 127.0.0.1 and starts Tallyway against it in a profile of its own (its own settings and data folders
# under ./.run), so the user's real settings are never touched. Quitting Tallyway (the tray menu's
# Quit, or closing the window where there is no tray) ends the server too. Ctrl+C, a logout or `kill`
# (SIGINT, SIGHUP, SIGTERM) quit Tallyway the same way, writing what it held back, and this script
# stops the server.
#
# The profile is kept, so a second run resumes where the first left: the server listens on the same
# port over the same database, the demo account keeps its password and Tallyway its encrypted store,
# so the user is still signed in and a running timer still runs. The demo password is made at random
# for this profile, printed on every run and kept in .run/demo-password; sign in with it on Tallyway's
# Settings screen. With --browser-signin the server offers only the browser sign-in instead: Tallyway
# opens the server's approval page, where the same email and password approve. Delete .run to start
# afresh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
signin=password
for argument in "$@"; do
    case "$argument" in
        --browser-signin) signin=browser ;;
        *) echo "usage: $0 [--browser-signin]" >&2; exit 2 ;;
    esac
done
build=${TALLYWAY_BUILD_DIR:-$here/build}
# A run after the first checks the packages and configures again only when something they depend on
# changed, so that it starts within seconds.
"$here/scripts/install-deps.sh" --stamp "$build/.installed-state"
"$here/scripts/build.sh" programs
profile="$here/.run"
# The profile holds the demo password, the keyring's password and the encrypted store: owner only.
umask 077
mkdir -p "$profile/home" "$profile/config" "$profile/data" "$profile/runtime"
chmod 700 "$profile" "$profile/runtime"

# The server's port, kept after the first run: Tallyway keeps one encrypted store per server address.
port=0
if [ -f "$profile/port" ]; then
    port=$(cat "$profile/port")
fi
log="$profile/devserver.log"
"$build/devserver/tallyway-devserver" --demo --signin "$signin" --port "$port" \
    --database "$profile/devserver.sqlite" --demo-password-file "$profile/demo-password" >"$log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
url=
for _ in $(seq 100); do
    url=$(head -n 1 "$log" 2>/dev/null || true)
    case "$url" in http://*) grep -q '^Sign-in:' "$log" && break ;; esac
    kill -0 $server_pid 2>/dev/null || break
    sleep 0.1
done
case "$url" in
    http://*) ;;
    *)
        echo "The stand-in server did not start:" >&2
        cat "$log" >&2
        if [ "$port" != 0 ]; then
            echo "Port $port is kept in $profile/port from the first run. Is another scripts/run.sh" \
                "still running? Otherwise delete $profile/port to take a new port (Tallyway then needs" \
                "a new sign-in)." >&2
        fi
        exit 1
        ;;
esac
echo "${url##*:}" >"$profile/port"
echo "Stand-in server: $url (log: $log)"
tail -n +2 "$log"
echo "To stop: quit Tallyway (its tray menu's Quit, or close the window where there is no tray); the server stops with it."

export HOME="$profile/home" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_RUNTIME_DIR="$profile/runtime"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running offscreen."
    export QT_QPA_PLATFORM=offscreen
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # A keyring of the profile's own (in .run/data/keyrings) keeps the store's key; its password is
    # made at random for the profile. A profile from before kept the one password all profiles had.
    if [ ! -f "$profile/keyring-password" ]; then
        if [ -f "$profile/data/keyrings/login.keyring" ]; then
            printf tallyway-run >"$profile/keyring-password"
        else
            head -c 24 /dev/urandom | base64 | tr -d '\n' >"$profile/keyring-password"
        fi
    fi
    dbus-run-session -- bash -c 'gnome-keyring-daemon --unlock --components=secrets <"$1" >/dev/null 2>&1; shift; "$@"' _ \
        "$profile/keyring-password" "$build/app/Tallyway" --server "$url"
    exit $?
fi
"$build/app/Tallyway" --server "$url"
