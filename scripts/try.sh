#!/bin/sh
# Installs what is missing, builds, and starts korvex-config in a private demo network, so
# it can be tried without any device: see README.md.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh
exec sh scripts/demo-lan.sh build
