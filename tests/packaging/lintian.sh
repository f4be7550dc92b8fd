#!/usr/bin/env bash
# Runs lintian with every tag up to the pedantic ones on the built package and
# fails on any error or warning.
# Usage: lintian.sh DEB_DIR
set -euo pipefail
debs=("$1"/tavrinel_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $1" >&2; exit 1; }
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed" >&2; exit 1; }
as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
status=0
lintian "${as_root[@]}" --pedantic --display-info --display-experimental --fail-on error,warning \
    "${debs[0]}" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: lintian found errors or warnings in $(basename "${debs[0]}")" >&2
    exit 1
fi
echo "lintian: no errors or warnings in $(basename "${debs[0]}")"
