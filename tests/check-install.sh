#!/bin/sh
# Installs a build into a throw-away folder and checks what a desktop and `man` look for:
# each program, the menu entry and the program and icon it names, the icons, and manual
# pages that render without warnings.
#   check-install.sh BUILD_DIR PROGRAM...
set -eu
build=$1
shift
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT INT TERM
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1 || {
    cat "$stage/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
}
root=$stage/usr
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
skip() { echo "SKIP: $*"; }
have() { command -v "$1" >/dev/null 2>&1; }

for program in "$@"; do
    binary=$root/bin/$program
    if [ ! -x "$binary" ]; then
        fail "bin/$program is not installed as an executable"
        continue
    fi
    # A run path into the build tree would load the build's libraries, or none at all.
    if have readelf && readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "bin/$program keeps a run path into the build tree"
    fi

    [ -f "$root/share/man/man1/$program.1.gz" ] ||
        fail "share/man/man1/$program.1.gz is not installed"
done

# The command-line tool completes its commands and options in bash.
case " $* " in
*" korvex "*)
    completion=$root/share/bash-completion/completions/korvex
    if [ ! -f "$completion" ]; then
        fail "share/bash-completion/completions/korvex is not installed"
    elif have bash; then
        bash -n "$completion" || fail "the bash completion of korvex does not parse"
    fi
    ;;
esac

for page in "$root"/share/man/man1/*.1.gz; do
    [ -f "$page" ] || continue
    name=$(basename "$page" .1.gz)
    if ! gzip -t "$page"; then
        fail "$name.1.gz is no valid gzip file"
        continue
    fi
    title=$(gzip -dc "$page" | sed -n 's/^\.TH  *\([^ ]*\) .*/\1/p' | sed 's/\\-/-/g')
    upper=$(echo "$name" | tr 'a-z' 'A-Z')
    [ "$title" = "$upper" ] || fail "$name.1 is titled '$title', not '$upper'"
    if have groff; then
        warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || fail "groff warns about $name.1: $warnings"
    else
        skip "groff is not installed: $name.1 not rendered"
    fi
    if have man; then
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man -l warns about $name.1: $warnings"
    fi
done

entry=$root/share/applications/korvex-config.desktop
if [ -f "$entry" ]; then
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon_name=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$root/bin/$exec_name" ] || fail "the menu entry starts '$exec_name', which is not installed"
    [ -f "$root/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
        fail "the menu entry's icon '$icon_name' has no scalable icon"
    if have desktop-file-validate; then
        verdict=$(desktop-file-validate "$entry" 2>&1) ||
            fail "desktop-file-validate rejects the menu entry: $verdict"
    else
        skip "desktop-file-validate is not installed: menu entry not validated"
    fi
else
    fail "share/applications/korvex-config.desktop is not installed"
fi

svg=$root/share/icons/hicolor/scalable/apps/korvex-config.svg
if [ -f "$svg" ]; then
    if have xmllint; then
        xmllint --noout "$svg" || fail "the scalable icon is no well-formed SVG"
    fi
else
    fail "share/icons/hicolor/scalable/apps/korvex-config.svg is not installed"
fi

# The PNG header holds width and height as two big-endian 32-bit numbers from byte 16.
png=$root/share/icons/hicolor/48x48/apps/korvex-config.png
if [ -f "$png" ]; then
    size=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
    [ "$size" = "0 0 0 48 0 0 0 48" ] || fail "the 48x48 icon is not 48 by 48 pixels ($size)"
else
    fail "share/icons/hicolor/48x48/apps/korvex-config.png is not installed"
fi

[ -f "$root/share/doc/korvex-config/operator-guide.md" ] ||
    fail "share/doc/korvex-config/operator-guide.md is not installed"

if [ "$failed" = 0 ]; then
    echo "PASS: installed layout of $*"
fi
exit "$failed"
