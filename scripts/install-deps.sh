#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tallyway need, then whisper.cpp
# for tallyway-dictation (install-whisper.sh). Idempotent: only what is missing is installed. Needs root
# (or sudo).
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-declarative-dev qt6-httpserver-dev qt6-websockets-dev qt6-svg-dev libqt6svg6 qtkeychain-qt6-dev
    libsecret-1-0 libssl-dev libqt6sql6-sqlite libsqlite3-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-shapes
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml qml6-module-qtqml-models
    qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtquick-dialogs
    qt6-base-private-dev qt6-declarative-private-dev at-spi2-core libatspi2.0-dev
    xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools sqlite3 tzdata procps
    libpulse-dev pulseaudio espeak-ng sox
    python3 unzip
    desktop-file-utils appstream dpkg-dev file lintian devscripts
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
"$(dirname "$0")/install-whisper.sh"
