#!/bin/sh
# Starts korvex-config in a private demo LAN with three simulated devices, so it can be
# tried without hardware. Everything lives in network namespaces made here: nothing the
# program or the devices send can reach the machine's own network, and all of it
# disappears when the program ends (also after Ctrl-C).
#
#   PC card (this program)  192.168.0.10/24
#   device 1                192.168.0.1     00-1A-2B-3C-4D-5E
#   device 2                192.168.0.2     00-1A-2B-3C-4D-5F
#   device 3                10.20.30.40     00-1A-2B-3C-4D-60   (a foreign subnet)
#
# Usage: demo-lan.sh [BUILD-DIR [COMMAND...]]: COMMAND runs in the PC's place instead of
# korvex-config (the screenshot script uses this).
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
[ $# -gt 0 ] && shift
config=$build/src/app/korvex-config
sim=$build/tools/korvex-sim/korvex-sim

if [ -z "${KVX_DEMO_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "The demo LAN needs root (it makes network namespaces): run it with sudo." >&2
        echo "On a real network with real devices, no root is needed: run $config" >&2
        exit 1
    fi
    if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display found (DISPLAY is not set). Run this from a desktop session." >&2
        exit 1
    fi
    mkdir -p /run/netns
    KVX_DEMO_INSIDE=1 exec unshare --net --mount --propagation private -- sh "$0" "$build" "$@"
fi

mount -t tmpfs kvx-netns /run/netns
ip link set lo up
ip link add kvxcard0 type bridge
ip addr add 192.168.0.10/24 dev kvxcard0
ip link set kvxcard0 up
ip netns add kvxdevices
ip link add kvxdemo0 type veth peer name eth0 netns kvxdevices
ip link set kvxdemo0 master kvxcard0
ip link set kvxdemo0 up
ip -n kvxdevices link set lo up
ip -n kvxdevices link set eth0 up
for address in 192.168.0.1/24 192.168.0.2/24 10.20.30.40/24; do
    ip -n kvxdevices addr add "$address" dev eth0
done

# The simulator gets SIGTERM when this shell ends, however it ends: a trap does not run
# when the shell is killed with SIGKILL.
setpriv --pdeathsig TERM -- ip netns exec kvxdevices "$sim" \
    --device 00-1A-2B-3C-4D-5E,192.168.0.1,255.255.255.0,192.168.0.254 \
    --device 00-1A-2B-3C-4D-5F,192.168.0.2,255.255.255.0,192.168.0.254 \
    --device 00-1A-2B-3C-4D-60,10.20.30.40,255.255.255.0,10.20.30.1 >/dev/null &
simulator=$!
trap 'kill "$simulator" 2>/dev/null; wait "$simulator" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

if [ $# -gt 0 ]; then
    "$@"
    exit
fi
# The program itself needs no root: under sudo it runs as the user who asked for the demo.
if [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
    set -- setpriv --reuid "$SUDO_UID" --regid "$SUDO_GID" --init-groups -- "$config"
else
    set -- "$config"
fi
echo "Demo LAN: choose the card 192.168.0.10; devices at 192.168.0.1, 192.168.0.2 and 10.20.30.40 (password admin1). Close with Exit or Ctrl-C."
"$@" || true
