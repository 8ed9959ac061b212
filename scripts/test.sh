#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite. Network tests make
# private network namespaces, so this runs as root.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
# Warnings are errors here: CI is where a new warning must stop a change.
sh scripts/build.sh -DKORVEX_WERROR=ON
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
