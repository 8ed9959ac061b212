#!/bin/sh
# Renders every window under Xvfb, in the demo LAN with its three simulated devices, into
# docs/screenshots/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh >/dev/null
exec sh scripts/demo-lan.sh build xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$PWD/build/tools/screenshots/korvex-screens" "$PWD/docs/screenshots"
