#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tallyway need, then whisper.cpp
# for tallyway-dictation (install-whisper.sh). Idempotent: only what is missing is installed. Needs root
# (or sudo).
#
#   install-deps.sh [--stamp FILE]
#
# With --stamp, FILE keeps the state the machine was left in (machine-state.sh): while it is
# unchanged (no package installed or removed, whisper.cpp's installation and these scripts as they
# were), nothing is checked again. run.sh and test.sh keep it in the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
stamp=
case "${1:-}" in
    --stamp) stamp=${2:?"--stamp needs a file"} ;;
    "") ;;
    *) echo "usage: $0 [--stamp FILE]" >&2; exit 2 ;;
esac
if [ -n "$stamp" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$("$here/scripts/machine-state.sh")" ]; then
    exit 0
fi

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-declarative-dev qt6-httpserver-dev qt6-websockets-dev qt6-svg-dev libqt6svg6 qtkeychain-qt6-dev
    libsecret-1-0 libssl-dev libqt6sql6-sqlite libsqlite3-dev libsimdjson-dev libxcb1-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-shapes
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml qml6-module-qtqml-models
    qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtquick-dialogs
    qt6-base-private-dev qt6-declarative-private-dev at-spi2-core libatspi2.0-dev
    xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools sqlite3 tzdata procps
    libpulse-dev pulseaudio espeak-ng sox
    python3 unzip
    desktop-file-utils appstream dpkg-dev file lintian devscripts clang-format clazy
)
# One query for all of them: what is not listed as installed is missing.
declare -A installed=()
while read -r name status; do
    if [ "$status" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
"$here/scripts/install-whisper.sh"
if [ -n "$stamp" ]; then
    mkdir -p "$(dirname "$stamp")"
    "$here/scripts/machine-state.sh" >"$stamp"
fi
