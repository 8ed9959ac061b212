#!/bin/sh
# Runs one test program inside a network namespace and a mount namespace of its own. The
# program sees only a loopback device, plus whatever hosts and links it makes itself with
# the TestLan helper; nothing it sends can leave for the machine's own network, and the
# namespaces it names under /run/netns vanish with it.
set -eu
if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED IS NOT PASSED: $1 needs root, because it builds a private test network" >&2
    echo "(network namespaces with veth links). Run the suite as root, e.g. with sudo." >&2
    exit 1
fi
mkdir -p /run/netns
exec unshare --net --mount --propagation private -- sh -c '
    mount -t tmpfs kvx-netns /run/netns
    ip link set lo up
    exec "$@"' run-isolated "$@"
