#!/usr/bin/env bash
# Builds the .deb with CPack, checks its control fields and contents, unpacks
# it and starts the unpacked program without a display.
# Usage: deb.sh BUILD_DIR SCRATCH_DIR [CONFIG]
set -euo pipefail
build=$1
scratch=$2
config=${3:-}
here=$(dirname "$0")
rm -rf "$scratch"
mkdir -p "$scratch"

# cpack brings the build up to date (its preinstall step) before packaging.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" ${config:+-C "$config"} >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/out/tavrinel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one tavrinel_*.deb, got: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "Package: $(basename "$deb")"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = tavrinel ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = editors ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "Tavrinel project <tavrinel@example.org>" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
# Computed by dpkg-shlibdeps; without it the package would install without Qt.
[[ $depends == *libqt6widgets6* ]] || fail "Depends does not name libqt6widgets6"
[[ $depends == *libc6* ]] || fail "Depends does not name libc6"
recommends=$(field Recommends)
echo "Recommends: $recommends"
[[ $recommends == *qt6-wayland* ]] || fail "Recommends does not name qt6-wayland"
[[ $recommends == *qt6-translations-l10n* ]] || fail "Recommends does not name qt6-translations-l10n"

# apt and dpkg show the description as it is: lines of at most 80 columns,
# and the two things to know before installing.
description=$(field Description)
long=$(awk 'length > 80' <<<"$description")
[ -z "$long" ] || fail "description lines over 80 columns: $long"
grep -q 'Windows-1252 text only' <<<"$description" || fail "description does not say Windows-1252 only"
grep -q 'scrambling, not encryption' <<<"$description" || fail "description does not say it is no encryption"

# Debian's hardening, and a stripped program (its debug information stays in
# the build tree).
dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./usr/bin/tavrinel >"$scratch/tavrinel"
dynamic=$(readelf -d "$scratch/tavrinel")
grep -q 'BIND_NOW' <<<"$dynamic" || fail "program not linked with -z now"
grep -q 'Flags:.*PIE' <<<"$dynamic" || fail "program is not position independent"
readelf -l "$scratch/tavrinel" | grep -q GNU_RELRO || fail "program not linked with -z relro"
symbols=$(readelf --dyn-syms -W "$scratch/tavrinel")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "program built without the stack protector"
sections=$(readelf -S -W "$scratch/tavrinel")
if grep -E '\.(debug_[a-z]+|symtab|comment)\b' <<<"$sections"; then
    fail "packaged program is not stripped"
fi

# Everything under /usr, owned by root, and nothing of the rest of the project.
listing=$(dpkg-deb -c "$deb")
stray=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" |
    grep -v -E '^\./usr/(bin/tavrinel|share/(applications|metainfo|icons/hicolor|doc/tavrinel)/|share/man/man1/tavrinel\.1\.gz$)' || true)
[ -z "$stray" ] || fail "files outside the program's places: $stray"
awk '$2 != "root/root" { bad = 1 } END { exit bad }' <<<"$listing" || fail "files not owned by root"

dpkg-deb -x "$deb" "$scratch/root"
"$here/check_tree.sh" "$scratch/root" /usr || failures=$((failures + 1))

# The packaged program answers --version without a display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/root/usr/bin/tavrinel" --version 2>&1) ||
    fail "tavrinel --version failed: $version"
[ "$version" = "tavrinel $(field Version)" ] || fail "tavrinel --version says '$version'"

# Without arguments it is left running and stopped after three seconds: 124
# means it came up and ended on SIGTERM. It may also end cleanly by itself. A
# crash or a failing exit is an error, and so is ignoring SIGTERM.
mkdir -p "$scratch/home"
set +e
(cd "$scratch/home" && HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_RUNTIME_DIR="$scratch/home" QT_QPA_PLATFORM=offscreen \
    timeout -s TERM -k 2 3 "$scratch/root/usr/bin/tavrinel" </dev/null >"$scratch/run.log" 2>&1)
rc=$?
set -e
case $rc in
    124) echo "Program came up and ended on SIGTERM." ;;
    0) echo "Program ended by itself with status 0." ;;
    137) fail "program did not end on SIGTERM" ;;
    *) fail "program ended with status $rc (134 is an abort, 139 a segmentation fault)" ;;
esac
if [ "$rc" != 124 ] && [ "$rc" != 0 ]; then cat "$scratch/run.log" >&2; fi

if ((failures)); then
    echo "$failures check(s) failed for $(basename "$deb")" >&2
    exit 1
fi
