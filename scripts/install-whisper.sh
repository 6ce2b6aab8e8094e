#!/usr/bin/env bash
# Builds whisper.cpp (with ggml and its CPU back end) from its upstream release archive and installs it
# into a prefix of its own, where the build's find_package(whisper) looks. Debian 12 has no package of
# it. Called by install-deps.sh once the compiler, CMake, Ninja and dpkg-dev are there.
#
# The libraries are shipped in Tallyway's package, so they are built as the distribution builds its
# own: with the hardening flags of dpkg-buildflags. What was built is written to
# share/tallyway-whisper/build-info in the prefix; an installation there from before that, or with
# other flags, is built again.
#
# Does nothing when that installation is up to date, when CMake finds a whisper.cpp >= 1.7.4 elsewhere
# (a distribution's package) or when the archive is not there; without whisper.cpp tallyway-dictation
# is simply not built. The archive's SHA-256 is checked before anything of it is used.
#
#   TALLYWAY_WHISPER_ARCHIVE  the release archive (default: shared/third_party/ beside the repository, or
#                             beside the main checkout when this is a git worktree)
#   TALLYWAY_WHISPER_PREFIX   where it is installed (default: /opt/tallyway-whisper)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
version=1.9.3
archive_name=whisper.cpp-$version.tar.gz
archive=${TALLYWAY_WHISPER_ARCHIVE:-}
if [ -z "$archive" ]; then
    archive=$here/../shared/third_party/$archive_name
    common=$(git -C "$here" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    if [ ! -f "$archive" ] && [ -n "$common" ] && [ -f "$(dirname "$common")/../shared/third_party/$archive_name" ]; then
        archive=$(dirname "$common")/../shared/third_party/$archive_name
    fi
fi
archive_sha256=b27b249161d3cbc727254d60a112c77ea89a30cd0fb5b4d0ee2250575963522e
prefix=${TALLYWAY_WHISPER_PREFIX:-/opt/tallyway-whisper}

# The distribution's hardening flags; optimisation is the release build's, and neither debug
# information nor the build folder's name goes into the libraries.
if ! command -v dpkg-buildflags >/dev/null; then
    echo "dpkg-buildflags (package dpkg-dev) is needed to build whisper.cpp." >&2
    exit 1
fi
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh | sed 's/^export /dpkg_/')"
hardening() {
    local flag kept=()
    for flag in $*; do
        case "$flag" in -O* | -g* | -ffile-prefix-map=*) ;; *) kept+=("$flag") ;; esac
    done
    echo "${kept[*]}"
}
cflags=$(hardening "$dpkg_CPPFLAGS $dpkg_CFLAGS")
cxxflags=$(hardening "$dpkg_CPPFLAGS $dpkg_CXXFLAGS")
ldflags=$(hardening "$dpkg_LDFLAGS")
build_info="$prefix/share/tallyway-whisper/build-info"
wanted_info="whisper.cpp $version $archive_sha256
CFLAGS $cflags
CXXFLAGS $cxxflags
LDFLAGS $ldflags"
if [ "$(cat "$build_info" 2>/dev/null)" = "$wanted_info" ]; then
    echo "whisper.cpp $version is installed already."
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tallyway-whisper.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The same search as the product's own CMake: an installed package configuration, else pkg-config.
mkdir -p "$work/probe"
cat > "$work/probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(whisper_probe LANGUAGES C CXX)
find_package(whisper 1.7.4 CONFIG QUIET)
if(NOT TARGET whisper)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(WHISPER QUIET whisper>=1.7.4)
    endif()
    if(NOT WHISPER_FOUND)
        message(FATAL_ERROR "whisper.cpp not found")
    endif()
endif()
EOF
ours=
[ -d "$prefix/lib/cmake/whisper" ] && ours=yes
if cmake -S "$work/probe" -B "$work/probe/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
    if [ -z "$ours" ]; then
        echo "whisper.cpp >= 1.7.4 is installed already."
        exit 0
    elif [ ! -f "$archive" ]; then
        echo "whisper.cpp in $prefix was not built by this script with the current flags, and its" \
            "release archive is not at $archive to build it again: kept as it is."
        exit 0
    fi
    echo "whisper.cpp in $prefix was built without the flags it is built with now: building it again."
elif [ ! -f "$archive" ]; then
    echo "whisper.cpp is not installed and its release archive is not at $archive:"
    echo "tallyway-dictation will not be built (see README.md, Voice dictation)."
    exit 0
fi
if ! echo "$archive_sha256  $archive" | sha256sum --check --status; then
    echo "The whisper.cpp archive $archive does not have the expected SHA-256; not using it." >&2
    exit 1
fi

echo "Building whisper.cpp $version into $prefix (a few minutes)."
tar -xzf "$archive" -C "$work"
# The vector extensions tallyway-dictation checks for, not the build machine's own (no -march=native),
# so that the libraries run on every processor the program accepts. Each library finds the others
# beside itself ($ORIGIN), wherever the prefix is.
cmake -S "$work/whisper.cpp-$version" -B "$work/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_SERVER=OFF \
    -DGGML_NATIVE=OFF -DGGML_SSE42=ON -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=ON \
    -DGGML_AVX512=OFF -DGGML_CCACHE=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_RPATH='$ORIGIN' >/dev/null
cmake --build "$work/build" --parallel "$(nproc)"
sudo=""
[ -w "$(dirname "$prefix")" ] || [ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo cmake --install "$work/build" >/dev/null
printf '%s\n' "$wanted_info" >"$work/build-info"
$sudo install -D -m 0644 "$work/build-info" "$build_info"
echo "whisper.cpp $version installed into $prefix."
