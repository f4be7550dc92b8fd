#!/usr/bin/env bash
# Makes a minimal Debian 12 root with debootstrap once and keeps it as a cache;
# each caller gets a fresh copy of it, chroots into it with /proc mounted, and
# has it removed when it ends. Meant to be sourced:
#   . debian_root.sh CACHE_DIR  (defines fresh_root and in_root; exits 77 to skip)
# TAVRINEL_DEBIAN_MIRROR picks the archive (default http://deb.debian.org/debian).
set -euo pipefail
root_cache=$1
mirror=${TAVRINEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=bookworm

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: a Debian root needs root (debootstrap, chroot); run the tests as root" >&2
    exit 77
fi
# Everything below runs in mount namespaces of its own, with private
# propagation, which the kernel refuses where / is no mount point (a chroot
# into a plain folder): there the root can be neither made nor used.
if ! why=$(unshare --mount --propagation private true 2>&1); then
    echo "SKIP: no private mount namespace here, as inside a chroot whose / is no mount point (${why:-unshare failed})" >&2
    exit 77
fi
command -v debootstrap >/dev/null || { echo "FAIL: debootstrap is not installed" >&2; exit 1; }

# Exclusive while the cache is made, so tests running side by side wait for
# one debootstrap instead of each starting its own.
mkdir -p "$(dirname "$root_cache")"
exec {lock}>"$root_cache.lock"
flock "$lock"
if [ ! -e "$root_cache/.complete" ]; then
    if ! wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release"; then
        echo "SKIP: debootstrap cannot reach the package archive $mirror" >&2
        exit 77
    fi
    keyring=()
    [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
        keyring=(--keyring=/usr/share/keyrings/debian-archive-keyring.gpg)
    rm -rf "$root_cache"
    echo "Making a minimal Debian 12 root in $root_cache (once)"
    # In a mount namespace of its own: what debootstrap mounts in the root
    # goes away with it, even when it is killed, so removing a broken root
    # never reaches into the host's /proc or /dev.
    if ! unshare --mount --propagation private -- debootstrap --variant=minbase "${keyring[@]}" "$suite" "$root_cache" "$mirror" \
        >"$root_cache.log" 2>&1; then
        tail -n 20 "$root_cache.log" >&2
        echo "FAIL: debootstrap $suite from $mirror failed (log: $root_cache.log)" >&2
        exit 1
    fi
    {
        echo "deb $mirror $suite main"
        echo "deb $mirror $suite-updates main"
        [ -n "${TAVRINEL_DEBIAN_MIRROR:-}" ] || echo "deb http://deb.debian.org/debian-security $suite-security main"
    } >"$root_cache/etc/apt/sources.list"
    rm -rf "$root_cache"/var/cache/apt/archives/*.deb
    touch "$root_cache/.complete"
fi
flock -u "$lock"

# fresh_root DIR: DIR becomes a copy of the cached root, removed on exit.
fresh_root() {
    work_root=$1
    rm -rf "$work_root"
    cp -a --reflink=auto "$root_cache" "$work_root"
    cp -L /etc/resolv.conf "$work_root/etc/resolv.conf"
    trap 'rm -rf "$work_root"' EXIT
}

# in_root [chroot options] -- COMMAND...: runs COMMAND in the fresh root, in a
# mount namespace of its own so that /proc goes away with it.
in_root() {
    local options=()
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    unshare --mount --propagation private -- \
        sh -c 'mount -t proc proc "$0/proc" && exec chroot "$@"' "$work_root" "${options[@]}" "$work_root" "$@"
}
