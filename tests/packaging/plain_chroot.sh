#!/usr/bin/env bash
# Inside a chroot whose / is no mount point (a plain folder, as a user's own
# chroot often is), the tests that need a fresh root cannot make or use
# one: they skip, saying why in one line, instead of failing with a misleading
# debootstrap error, so that the rest of scripts/check.sh goes on.
#   plain_chroot.sh CACHE SCRATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$2
mkdir -p "$scratch"
. "$here/host_root.sh" "$1"
fresh_root "$scratch/root"
cp "$here/host_root.sh" "$work_root/tmp/"
status=0
chroot "$work_root" /bin/bash /tmp/host_root.sh /tmp/cache >"$scratch/out" 2>"$scratch/err" || status=$?
line=$(cat "$scratch/err")
if [ "$status" -ne 77 ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] || [[ $line != "SKIP: "*"mount point"* ]]; then
    echo "FAIL: in a plain chroot the root's set-up ended with $status, saying: $line" >&2
    exit 1
fi
echo "in a plain chroot: $line"
