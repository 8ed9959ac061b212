#!/bin/sh
# Renders every window under Xvfb, in the demo LAN with its three simulated devices, into
# docs/screenshots/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh >/dev/null
# The program keeps the card last chosen in the user's configuration folder: render from an
# empty one, so the pictures never show a card of this PC's own.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME="$config" sh scripts/demo-lan.sh build xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$PWD/build/tools/screenshots/korvex-screens" "$PWD/docs/screenshots"
