#!/usr/bin/env bash
# Builds the Debian source package and its binary package from a clean copy
# of the source tree, as a distribution builds it (dpkg-buildpackage with
# debian/'s debhelper and CMake), runs lintian on both, and checks that the
# binary package holds the very files and metadata of CPack's .deb.
#   source_package.sh SOURCE_DIR SCRATCH CPACK_DEB_DIR
# Skips (77) where there is no dpkg-buildpackage (not Debian or Ubuntu).
set -euo pipefail
source_dir=$1
scratch=$2
cpack_debs=("$3"/tavrinel_*.deb)
command -v dpkg-buildpackage >/dev/null ||
    { echo "SKIP: no dpkg-buildpackage here: not a Debian or Ubuntu system" >&2; exit 77; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$scratch/tavrinel-$version
rm -rf "$scratch"
mkdir -p "$tree"
# The source as a clone has it: no build trees.
tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' --exclude='./.git' -cf - . | tar -C "$tree" -xf -
if ! unmet=$(cd "$tree" && dpkg-checkbuilddeps 2>&1); then
    echo "FAIL: $unmet (scripts/check.sh installs them; or apt-get build-dep ./)" >&2
    exit 1
fi
start=$SECONDS
if ! (cd "$tree" && dpkg-buildpackage -us -uc -j"${JOBS:-4}") >"$scratch/build.log" 2>&1; then
    tail -n 40 "$scratch/build.log" >&2
    echo "FAIL: dpkg-buildpackage failed (log: $scratch/build.log)" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/tavrinel_${version}_$arch.deb
echo "dpkg-buildpackage built $(cd "$scratch" && ls -- *.dsc *.tar.* *.deb | tr '\n' ' ')in $((SECONDS - start)) s"
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; exit 1; }

as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
# The source and the binary packages, pedantic tags too. Not the .changes:
# its distribution names where an upload goes, which each vendor's lintian
# judges by its own archive (Ubuntu's refuses Debian's "unstable").
built=("$scratch"/tavrinel_"$version".dsc "$scratch"/*_"$version"_"$arch".*deb)
if ! lintian "${as_root[@]}" --pedantic --display-info --display-experimental --fail-on error,warning \
    "${built[@]}"; then
    fail "lintian found errors or warnings in the source or the binary package"
else
    echo "lintian: no errors or warnings in the source and the binary package"
fi

# One source of the truth: CPack's .deb of a built tree and the
# distribution's build hold the same files and say the same.
if [ ! -f "${cpack_debs[0]}" ]; then
    fail "no CPack package in $3 to compare with"
else
    files() { dpkg-deb -c "$1" | awk '$6 != "./" { print $1, $6 }' | sort -k2; }
    if ! difference=$(diff <(files "${cpack_debs[0]}") <(files "$deb")); then
        fail "CPack's .deb (<) and dpkg-buildpackage's (>) hold different files: $difference"
    fi
    for field in Package Version Section Priority Maintainer Homepage Recommends Description; do
        [ "$(dpkg-deb -f "${cpack_debs[0]}" "$field")" = "$(dpkg-deb -f "$deb" "$field")" ] ||
            fail "$field differs: CPack's '$(dpkg-deb -f "${cpack_debs[0]}" "$field")'," \
                "dpkg-buildpackage's '$(dpkg-deb -f "$deb" "$field")'"
    done
    [[ $(dpkg-deb -f "$deb" Depends) == *libqt6widgets6* ]] || fail "Depends does not name libqt6widgets6"
fi

if ((failures)); then
    echo "$failures check(s) of the source package failed" >&2
    exit 1
fi
