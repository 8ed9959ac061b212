#!/bin/sh
# Installs a build into a throw-away folder and checks what a desktop and `man` look for:
# each program, the menu entry and the program and icon it names, the icons, and manual
# pages that render without warnings; and what Debian asks of every package: a
# machine-readable copyright file and a changelog for the version being installed.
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
    # A program in two main categories shows up twice in some menus.
    categories=$(sed -n 's/^Categories=//p' "$entry")
    main=$(echo "$categories" | tr ';' '\n' | grep -xE \
        'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' |
        tr '\n' ' ' | sed 's/ $//')
    [ "$(echo "$main" | wc -w)" = 1 ] ||
        fail "the menu entry has not one main category but '$main' (Categories=$categories)"
    # Its hints are what a desktop would object to, so they count as much as its errors.
    if have desktop-file-validate; then
        verdict=$(desktop-file-validate "$entry" 2>&1) && [ -z "$verdict" ] ||
            fail "desktop-file-validate objects to the menu entry: $verdict"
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

doc=$root/share/doc/korvex-config
[ -f "$doc/operator-guide.md" ] || fail "share/doc/korvex-config/operator-guide.md is not installed"

# The machine-readable format: the format line first, a paragraph for every file (Files: *),
# each with its copyright and licence, and the text of every licence named.
copyright=$doc/copyright
if [ -f "$copyright" ]; then
    problems=$(awk '
        BEGIN { RS = ""; FS = "\n" }
        NR == 1 {
            if ($1 != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
                print "its first line is not the format line"
            next
        }
        {
            files = ""; has_copyright = 0; license = ""; has_text = 0; field = ""
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^[A-Za-z-]+:/) {
                    field = substr($i, 1, index($i, ":") - 1)
                    value = substr($i, index($i, ":") + 1)
                    sub(/^[ \t]+/, "", value)
                    if (field == "Files") files = value
                    if (field == "Copyright" && value != "") has_copyright = 1
                    if (field == "License") license = value
                } else if (field == "License" && $i ~ /^[ \t]/) {
                    has_text = 1
                }
            }
            if (files == "" && license == "") next
            if (files != "") {
                if (!has_copyright) print "Files: " files " names no copyright"
                if (license == "") print "Files: " files " names no licence"
                if (files == "*") covers_all = 1
                n = split(license, names, / (and|or) /)
                for (j = 1; j <= n; j++) named[names[j]] = files
            }
            if (has_text) texts[license] = 1
        }
        END {
            if (!covers_all) print "no paragraph covers Files: *"
            for (name in named)
                if (!(name in texts)) print "licence " name " (Files: " named[name] ") has no text"
        }' "$copyright")
    [ -z "$problems" ] || fail "share/doc/korvex-config/copyright: $problems"
else
    fail "share/doc/korvex-config/copyright is not installed"
fi

# The changelog's newest entry is the version being installed: a version raised without an
# entry fails here.
changelog=$doc/changelog.gz
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if [ ! -f "$changelog" ]; then
    fail "share/doc/korvex-config/changelog.gz is not installed"
elif ! gzip -t "$changelog"; then
    fail "changelog.gz is no valid gzip file"
elif have dpkg-parsechangelog; then
    newest=$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version 2>"$stage/parse.log") ||
        fail "dpkg-parsechangelog cannot read changelog.gz: $(cat "$stage/parse.log")"
    [ ! -s "$stage/parse.log" ] || fail "dpkg-parsechangelog warns about changelog.gz: $(cat "$stage/parse.log")"
    [ "$newest" = "$version" ] || fail "the newest changelog entry is $newest, the build is $version"
else
    skip "dpkg-parsechangelog is not installed: changelog.gz not parsed"
fi

# Wireshark looks for Lua plugins in lib/<multiarch>/wireshark/plugins under its prefix.
found=""
for plugin in "$root"/lib/*/wireshark/plugins/korvex.lua "$root"/lib/wireshark/plugins/korvex.lua; do
    [ -f "$plugin" ] && found=$plugin
done
[ -n "$found" ] || fail "the Wireshark dissector korvex.lua is not installed under lib/.../wireshark/plugins"

if [ "$failed" = 0 ]; then
    echo "PASS: installed layout of $*"
fi
exit "$failed"
