#!/bin/sh
# The demo's simulator ends with the demo, even when the demo is killed with SIGKILL and
# no trap of its own can run.
#
#   check-demo.sh SOURCE-DIR BUILD-DIR   (as root: the demo makes network namespaces)
set -eu
source_dir=$1
build=$2
sh "$source_dir/scripts/demo-lan.sh" "$build" sleep 600 >/dev/null &
demo=$!

# Waits up to ten seconds for the shell condition $1 to hold.
await() {
    n=0
    until eval "$1"; do
        n=$((n + 1))
        if [ "$n" -gt 100 ]; then
            return 1
        fi
        sleep 0.1
    done
}

sim=
stand_in=
found() {
    sim=$(pgrep -P "$demo" -x korvex-sim || true)
    stand_in=$(pgrep -P "$demo" -x sleep || true)
    [ -n "$sim" ] && [ -n "$stand_in" ]
}
if ! await found; then
    echo "check-demo: the demo did not start its simulator" >&2
    kill -KILL "$demo" 2>/dev/null || true
    exit 1
fi
kill -KILL "$demo"
gone() { ! kill -0 "$sim" 2>/dev/null; }
status=0
if ! await gone; then
    echo "check-demo: the simulator outlived the demo killed with SIGKILL" >&2
    kill -TERM "$sim" 2>/dev/null || true
    status=1
fi
# The stand-in for the program is the test's own; it ends here.
kill -TERM "$stand_in" 2>/dev/null || true
exit "$status"
