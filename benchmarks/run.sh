#!/bin/sh
# Builds and runs the benchmarks, each inside a private network namespace of its own, and
# prints the machine and a table of results (docs/performance.md keeps one).
#
#   sudo sh benchmarks/run.sh [build-dir]
#
# The build directory defaults to build/; one that is not configured yet is configured as
# scripts/build.sh does (RelWithDebInfo). Root is needed for the namespaces, as for the
# network tests. Let the machine be otherwise idle: the numbers are wall-clock times.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
benchmarks="bench_burst bench_reply bench_startup bench_gridclick bench_cli"
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target korvex-sim korvex $benchmarks >/dev/null

export QT_QPA_PLATFORM=offscreen
export KORVEX_SIM="$build/tools/korvex-sim/korvex-sim"
export KORVEX_CLI="$build/src/cli/korvex"
# Everything this run writes lives in one private folder with a name nobody can guess, and
# goes with it, however the run ends.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
log=$work/log

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
qt=$(pkg-config --modversion Qt6Core 2>/dev/null || echo "?")
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
echo "Machine: $cpu, $(nproc) cores, $memory; Linux $(uname -r); Qt $qt; build ${type:-?}"
echo "Load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "| Measurement | Value | Notes |"
echo "|---|---|---|"
status=0
for benchmark in $benchmarks; do
    if "$root/tests/netns/run-isolated.sh" "$build/benchmarks/$benchmark" >"$log.out" 2>"$log"; then
        awk -F '\t' '$1 == "ROW" { printf "| %s | %s | %s |\n", $2, $3, $4 }' "$log.out"
    else
        echo "| $benchmark | failed | its output follows on stderr |"
        cat "$log.out" "$log" >&2
        status=1
    fi
done
echo
echo "Load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
exit "$status"
