#!/bin/sh
# Starts korvex-config inside a private network namespace, so that nothing it sends can
# reach the machine's own network.
set -eu
build=${1:-build}
if [ "$(id -u)" != 0 ]; then
    echo "The demo network needs root (it makes network namespaces): run it with sudo." >&2
    exit 1
fi
echo "Starting korvex-config in a private network namespace (nothing leaves this machine)."
exec unshare --net -- sh -c 'ip link set lo up; exec "$0"' "$build/src/app/korvex-config"
