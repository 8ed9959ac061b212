#!/bin/sh
# Builds a Release into build-release/ and makes the Debian package there with CPack.
# Install the result on a Debian 12 machine with: sudo apt install ./build-release/<file>.deb
set -eu
cd "$(dirname "$0")/.."

# dpkg-shlibdeps (dpkg-dev) works out the library dependencies of the programs, and CPack
# asks file(1) which installed files are programs.
sh scripts/install-deps.sh dpkg-dev file

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
cd build-release
rm -f ./*.deb
cpack -G DEB >/dev/null
for deb in ./*.deb; do
    echo "Built build-release/${deb#./}"
    dpkg-deb --field "$deb" Package Version Depends
done
