#!/usr/bin/env bash
# Runs one test program in a profile of its own: fresh HOME and XDG folders, a private runtime folder
# (mode 0700), a private D-Bus session with an unlocked gnome-keyring for the Secret Service, and the
# offscreen platform. The folders are removed afterwards.
set -u
root=$(mktemp -d /tmp/tallyway-test.XXXXXX)
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Tallyway" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# No automatic update check: today's date is already recorded.
printf '[updates]\nlast_check_date=%s\n' "$(date +%F)" > "$XDG_CONFIG_HOME/Tallyway/Tallyway.conf"
exec dbus-run-session -- bash -c '
    # A login keyring unlocked with a throwaway password (an empty one leaves no default collection),
    # kept in the foreground of this shell so it ends with the test.
    printf "tallyway-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
        sleep 0.05
    done
    "$@"
    status=$?
    kill "$keyring" 2>/dev/null
    wait "$keyring" 2>/dev/null
    exit $status' _ "$@"
