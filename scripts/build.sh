#!/bin/sh
# Configures and builds into build/ (Release with debug info). Arguments go to CMake's
# configure step, e.g. -DKORVEX_WERROR=ON as the test run gives.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
