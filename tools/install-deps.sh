#!/bin/sh
# Installs the Debian packages Kel needs: "run" (the default) what building and running
# need; "test" adds the test, fuzzing and benchmark tools (and ccache, which developers may
# give CMake as CMAKE_CXX_COMPILER_LAUNCHER to share objects between work trees).
# Idempotent: asks dpkg first and calls apt-get only for what is missing.
set -e

RUN_PACKAGES="build-essential cmake pkg-config
 libglfw3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
 libgtk-3-dev libpng-dev libtiff-dev libgif-dev zlib1g-dev libasound2-dev
 libfreetype-dev fonts-dejavu-core"
TEST_PACKAGES="git libgtest-dev libgmock-dev libbenchmark-dev
 xvfb xauth xdotool x11-utils xclip imagemagick sox assimp-utils jq xxhash
 desktop-file-utils man-db groff-base
 clang libclang-rt-14-dev
 ccache"

case "${1:-run}" in
    run) PACKAGES=$RUN_PACKAGES ;;
    test) PACKAGES="$RUN_PACKAGES $TEST_PACKAGES" ;;
    *) echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" != "0" ]; then
    echo "Kel needs these Debian packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
