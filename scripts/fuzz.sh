#!/bin/sh
# Fuzzes the receive path for SECONDS (default 600) in a clang build with AddressSanitizer
# and UndefinedBehaviorSanitizer, made in BUILD_DIR (default build-fuzz).
#   fuzz.sh [SECONDS [BUILD_DIR]] Runs inside a private network namespace: some handlers
# send (a reboot datagram, a rediscovery), and nothing may leave this machine.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build-fuzz}
if ! grep -q 'kvx-netns /run/netns' /proc/self/mounts; then
    exec sh tests/netns/run-isolated.sh sh "$0" "$seconds" "$build"
fi
if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
    exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_FUZZ=ON -DKORVEX_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_replies
mkdir -p "$build/corpus"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=32
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp
exec "$build/tests/fuzz/fuzz_replies" -max_total_time="$seconds" -max_len=1024 \
    -timeout=10 -print_final_stats=1 "$build/corpus" tests/fuzz/seeds
