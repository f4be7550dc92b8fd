#!/usr/bin/env bash
# Runs the source package's autopkgtest (debian/tests) with autopkgtest's own
# null runner inside a fresh root of the host's release (see host_root.sh):
# autopkgtest installs the built package and the tests' dependencies there
# with apt, and runs the installed program through the black-box tests.
#   autopkgtest.sh ROOT_CACHE SCRATCH PACKAGE_DIR
# PACKAGE_DIR holds what packaging.source_package built (.dsc and .deb).
# Exits 77 (skipped) where the root cannot be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$2
dscs=("$3"/tavrinel_*.dsc)
debs=("$3"/tavrinel_*_"$(dpkg --print-architecture)".deb)
mkdir -p "$scratch"
. "$here/host_root.sh" "$1"
[ -f "${dscs[0]}" ] && [ -f "${debs[0]}" ] || { echo "FAIL: no source or binary package in $3" >&2; exit 1; }
fresh_root "$scratch/root"
mkdir -p "$work_root/tmp/pkg"
dpkg-source -q -x "${dscs[0]}" "$work_root/tmp/pkg/source" >/dev/null
cp "${debs[0]}" "$work_root/tmp/pkg/"
deb=/tmp/pkg/$(basename "${debs[0]}")

if ! { in_root -- apt-get update -q &&
    in_root -- env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends autopkgtest; } \
    >"$scratch/apt.log" 2>&1; then
    tail -n 30 "$scratch/apt.log" >&2
    echo "FAIL: apt could not install autopkgtest in a fresh $release root" >&2
    exit 1
fi
status=0
in_root -- env DEBIAN_FRONTEND=noninteractive autopkgtest --output-dir /tmp/out \
    /tmp/pkg/source/ "$deb" -- null >"$scratch/autopkgtest.log" 2>&1 || status=$?
# Its summary: one line for each test, with its verdict.
summary=$(cat "$work_root/tmp/out/summary" 2>/dev/null || true)
if [ "$status" -ne 0 ]; then
    tail -n 60 "$scratch/autopkgtest.log" >&2
    echo "FAIL: autopkgtest ended with status $status in a fresh $release root: ${summary:-no summary}" >&2
    exit 1
fi
echo "autopkgtest in a fresh $release root: $summary"
