#!/usr/bin/env bash
# Checks an installed tree (a DESTDIR or an unpacked .deb) under ROOT/PREFIX:
# every file in its place, the three files naming each other consistently,
# icons of the size their folder claims, and no run path in the program.
# Usage: check_tree.sh ROOT [PREFIX=/usr]
set -euo pipefail
root=$1
prefix=${2:-/usr}
usr=$root$prefix
id=org.example.Tavrinel
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
[ -x "$usr/bin/tavrinel" ] || fail "no executable $prefix/bin/tavrinel"
[ -f "$desktop" ] || fail "no desktop entry $prefix/share/applications/$id.desktop"
[ -f "$metainfo" ] || fail "no metainfo $prefix/share/metainfo/$id.metainfo.xml"
[ -f "$usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"

# PNG width and height are the two big-endian words after the signature and
# the IHDR header: a wrongly rendered or misplaced icon shows up here.
for size in 16 22 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    if [ ! -f "$png" ]; then
        fail "no ${size}x${size} icon"
        continue
    fi
    read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    if [ "$w" != "$size" ] || [ "$h" != "$size" ]; then fail "${size}x${size} icon is ${w}x${h}"; fi
done

if [ -f "$desktop" ]; then
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"
    # The program takes one file name: "Open with" and a drop on the launcher
    # hand it over, one file a run.
    [ "$exec_line" = "tavrinel %f" ] || fail "Exec=$exec_line does not take one file (%f)"
    grep -qx 'MimeType=text/plain;' "$desktop" || fail "the desktop entry does not list text/plain"
    if [ "$icon" != "$id" ] || [ ! -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ]; then
        fail "Icon=$icon is not the installed icon"
    fi
fi
if [ -f "$metainfo" ]; then
    # Also finds a launchable naming no installed desktop entry.
    appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
fi

# The documents Debian asks for, the manual page rendering without a warning.
doc=$usr/share/doc/tavrinel
for f in copyright changelog.gz user-guide.md.gz; do
    [ -f "$doc/$f" ] || fail "no $prefix/share/doc/tavrinel/$f"
done
if [ -f "$doc/copyright" ]; then
    head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "copyright is not in the machine-readable format"
fi
for f in "$doc/changelog.gz" "$doc/user-guide.md.gz"; do
    [ ! -f "$f" ] || gzip -t "$f" || fail "$f is not a gzip file"
done
man_page=$usr/share/man/man1/tavrinel.1.gz
if [ ! -f "$man_page" ]; then
    fail "no manual page $prefix/share/man/man1/tavrinel.1.gz"
elif command -v man >/dev/null; then
    man_warnings=$(MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null)
    [ -z "$man_warnings" ] || fail "manual page warnings: $man_warnings"
    zcat "$man_page" | grep -q '^\.SH "EXIT STATUS"' || fail "manual page has no EXIT STATUS"
else
    fail "man is not installed (man-db), so the manual page cannot be checked"
fi

if command -v readelf >/dev/null && [ -x "$usr/bin/tavrinel" ]; then
    if readelf -d "$usr/bin/tavrinel" | grep -E '\((RPATH|RUNPATH)\)'; then
        fail "installed program has a run path"
    fi
fi

if ((failures)); then
    echo "$failures check(s) failed in $root" >&2
    exit 1
fi
echo "Installed tree $root$prefix is complete."
