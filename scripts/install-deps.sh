#!/bin/sh
# Installs what building and testing korvex-config needs on Debian 12, if it is missing.
# Extra package names given as arguments are installed too.
set -eu
packages="$* g++ cmake locales ninja-build qt6-base-dev libgl-dev iproute2 util-linux xvfb xauth clang libclang-rt-14-dev desktop-file-utils groff-base man-db fonts-dejavu-core clang-format git dpkg-dev file lintian devscripts tshark ansible-core openssh-server"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "Missing packages:$missing. Run this as root (sudo) to install them." >&2
        exit 1
    fi
    echo "Installing:$missing"
    apt-get update -qq
    # tshark asks whether ordinary users may capture; the tests run as root, so answer
    # no before the question can wait for a terminal.
    if command -v debconf-set-selections >/dev/null 2>&1; then
        echo "wireshark-common wireshark-common/install-setuid boolean false" |
            debconf-set-selections
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
