#!/bin/sh
# Installs what is missing, builds, and starts korvex-config in a private demo network, so
# it can be tried without any device: see README.md.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
# Only the packages and the demo network need root. Under sudo the build belongs to the
# user who asked for it, so that their own later builds can write to build/.
if [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; then
    home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
    setpriv --reuid "$SUDO_UID" --regid "$SUDO_GID" --init-groups -- \
        env HOME="${home:-/}" sh scripts/build.sh
else
    sh scripts/build.sh
fi
exec sh scripts/demo-lan.sh build
