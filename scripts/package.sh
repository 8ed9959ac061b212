#!/bin/sh
# Builds a Release into build-release/ (or the folder given) and makes the Debian package
# there with CPack, and beside it the tarball of the Ansible collection korvex.devices.
# Install the results on a Debian 12 machine with:
#   sudo apt install ./build-release/<file>.deb
#   ansible-galaxy collection install build-release/korvex-devices-<version>.tar.gz
set -eu
cd "$(dirname "$0")/.."
out=${1:-build-release}

# dpkg-buildflags and dpkg-shlibdeps (dpkg-dev) give the compiler flags and the library
# dependencies, and CPack asks file(1) which installed files are programs.
sh scripts/install-deps.sh dpkg-dev file ansible-core

# The flags Debian builds its own packages with, every hardening feature included: fortified
# libc calls, stack protector, read-only relocations bound at start (relro, now), and PIE,
# which the compiler makes by default. The preprocessor flags go with the compiler's, as
# CMake reads no CPPFLAGS. On the command line, they replace what an older configure cached.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out" -j"$(nproc)"
cd "$out"
rm -f ./*.deb
cpack -G DEB >/dev/null
for deb in ./*.deb; do
    echo "Built $out/${deb#./}"
    dpkg-deb --field "$deb" Package Version Depends Recommends Suggests
done
cd - >/dev/null

# The collection for the controller of many sites (ansible/, see docs/fleet.md).
rm -f "$out"/korvex-devices-*.tar.gz
ANSIBLE_HOME="$out/ansible-home" ansible-galaxy collection build ansible --output-path "$out" \
    >/dev/null
for tarball in "$out"/korvex-devices-*.tar.gz; do
    echo "Built $tarball"
done
