#!/bin/sh
# Fails when a C++ source of the project differs from what .clang-format makes of it.
set -eu
cd "$1"
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is missing (apt-get install clang-format)" >&2
    exit 1
fi
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
