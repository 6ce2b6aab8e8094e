#!/usr/bin/env bash
# Prints what setting up the machine and configuring the build depend on outside the sources: the
# scripts that install the packages and whisper.cpp, the installed packages (dpkg's status file
# changes with every installation and removal) and whisper.cpp's installation. install-deps.sh
# checks the packages again, and build.sh configures again, only when it changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TALLYWAY_WHISPER_PREFIX:-/opt/tallyway-whisper}
sha256sum "$here/scripts/install-deps.sh" "$here/scripts/install-whisper.sh" | cut -d ' ' -f 1
stat -c '%n %s %Y' /var/lib/dpkg/status "$prefix/share/tallyway-whisper/build-info" 2>/dev/null || true
echo "whisper.cpp archive: ${TALLYWAY_WHISPER_ARCHIVE:-default}, prefix: $prefix"
