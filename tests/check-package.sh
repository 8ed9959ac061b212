#!/bin/sh
# Builds the Debian package in a release build of its own and checks it as a distribution
# would: lintian, pedantic and informational tags included, must find nothing that the
# package does not override with a stated reason, and every program must carry the
# hardening that Debian's build flags give.
#   check-package.sh OUTPUT_DIR
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

if ! sh "$source_dir/scripts/package.sh" "$out" >"$out/package.log" 2>&1; then
    cat "$out/package.log" >&2
    echo "FAIL: scripts/package.sh" >&2
    exit 1
fi
set -- "$out"/*.deb
[ "$#" = 1 ] && [ -f "$1" ] || {
    echo "FAIL: expected one package in $out, found: $*" >&2
    exit 1
}
deb=$1
echo "Checking $deb"

# Errors, warnings, informational and pedantic tags count; overridden ones show as O: with
# their reason. Experimental tags are left out: lintian itself does not trust them yet.
verdict=0
lintian --pedantic --display-info --show-overrides "$deb" >"$out/lintian.log" 2>&1 || verdict=$?
grep -v '^running with root privileges' "$out/lintian.log" || true
# Exit status 2 means tags of level error were found, which the grep reports; 1 is a fault of
# lintian itself.
[ "$verdict" = 0 ] || [ "$verdict" = 2 ] || fail "lintian did not run to its end"
! grep -q '^[EWIP]: ' "$out/lintian.log" ||
    fail "lintian finds tags that are neither fixed nor overridden (above)"

unpacked=$out/unpacked
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"

# An override without a reason hides a fault instead of explaining one.
overrides=$unpacked/usr/share/lintian/overrides/korvex-config
if [ -f "$overrides" ]; then
    awk '/^[[:space:]]*$/ { previous = ""; next }
         /^#/ { previous = "comment"; next }
         previous != "comment" { print FILENAME ":" FNR ": " $0; bad = 1 }
         { previous = "override" }
         END { exit bad }' "$overrides" >"$out/bare-overrides" ||
        fail "overrides without a comment line above them: $(cat "$out/bare-overrides")"
fi

# Fortification shows in a program only where the compiler knows a buffer's size, so a
# program can be built with it and still show no checked call; lintian's
# hardening-no-fortify-functions judges that. Debian 12's flags give no control-flow
# protection.
programs=0
for file in $(find "$unpacked" -type f | sort); do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    programs=$((programs + 1))
    report=$(hardening-check --nofortify --nocfprotection "$file" 2>&1) ||
        fail "${file#"$unpacked"} lacks hardening: $report"
done
[ "$programs" -gt 0 ] || fail "the package holds no program"

# The Ansible collection comes beside the package, with the package's version, its licence
# and every module.
set -- "$out"/korvex-devices-*.tar.gz
if [ "$#" = 1 ] && [ -f "$1" ]; then
    version=$(dpkg-deb --field "$deb" Version)
    [ "$(basename "$1")" = "korvex-devices-${version%%-*}.tar.gz" ] ||
        fail "the collection $(basename "$1") is not of the package's version $version"
    for file in LICENSE plugins/modules/discover.py plugins/modules/address.py \
        plugins/modules/plan.py plugins/modules/settings.py; do
        tar -tzf "$1" | grep -qx "$file" || fail "the collection lacks $file"
    done
else
    fail "expected one collection tarball in $out, found: $*"
fi

if [ "$failed" = 0 ]; then
    echo "PASS: $(basename "$deb")"
fi
exit "$failed"
