#!/usr/bin/env bash
# Makes a minimal root of the host's own distribution and release (from
# /etc/os-release), from the archive the host's apt uses, with debootstrap,
# once, and keeps it as a cache; each caller gets a fresh copy of it, chroots
# into it with /proc mounted, and has it removed when it ends. What apt and
# debootstrap download stays in package caches of their own under the build
# folder, so only the first run downloads. Meant to be sourced:
#   . host_root.sh CACHE_DIR  (defines fresh_root and in_root; exits 77 to skip)
# TAVRINEL_ROOT_MIRROR picks another archive for the root.
set -euo pipefail
root_cache=$1
debootstrap_cache=$root_cache.debs

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: a fresh root needs root (debootstrap, chroot); run the tests as root" >&2
    exit 77
fi
# Everything below runs in mount namespaces of its own, with private
# propagation, which the kernel refuses where / is no mount point (a chroot
# into a plain folder): there the root can be neither made nor used.
if ! why=$(unshare --mount --propagation private true 2>&1); then
    echo "SKIP: no private mount namespace here, as inside a chroot whose / is no mount point (${why:-unshare failed})" >&2
    exit 77
fi

# The host's release, and the archive its apt has that release from.
distro=$(. /etc/os-release && echo "${ID:-}")
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
release=$(. /etc/os-release && echo "${PRETTY_NAME:-$ID}")
case $distro in
debian) keyring=/usr/share/keyrings/debian-archive-keyring.gpg components=main ;;
ubuntu) keyring=/usr/share/keyrings/ubuntu-archive-keyring.gpg components="main universe" ;;
*)
    echo "SKIP: a fresh root is made of Debian or Ubuntu, and this host runs ${release:-an unknown system}" >&2
    exit 77
    ;;
esac
arch=$(dpkg --print-architecture)
# SITE RELEASE for each of the host's package lists of this architecture.
targets=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' \
    "Identifier: Packages" "Architecture: $arch" 2>/dev/null | sort -u || true)
site_of() { awk -v r="$1" '$2 == r { print $1; exit }' <<<"$targets"; }
mirror=${TAVRINEL_ROOT_MIRROR:-$(site_of "$suite")}
if [ -z "$suite" ] || [ -z "$mirror" ]; then
    echo "SKIP: the host's apt has no archive for its own release ${suite:-(no VERSION_CODENAME in /etc/os-release)}" >&2
    exit 77
fi
command -v debootstrap >/dev/null || { echo "FAIL: debootstrap is not installed" >&2; exit 1; }
if [ ! -f "$keyring" ]; then
    echo "SKIP: no $distro archive keyring ($keyring) to check the archive with" >&2
    exit 77
fi

# Exclusive while the cache is made, so tests running side by side wait for
# one debootstrap instead of each starting its own.
mkdir -p "$(dirname "$root_cache")" "$debootstrap_cache"
exec {lock}>"$root_cache.lock"
flock "$lock"
if [ ! -e "$root_cache/.complete" ]; then
    if ! wget -q -T 20 -t 2 -O /dev/null "${mirror%/}/dists/$suite/Release"; then
        echo "SKIP: debootstrap cannot reach the package archive $mirror" >&2
        exit 77
    fi
    # The host's debootstrap may be older than its release's script name.
    script=/usr/share/debootstrap/scripts/$suite
    [ -e "$script" ] || { [ "$distro" = ubuntu ] && script=/usr/share/debootstrap/scripts/gutsy; } ||
        script=/usr/share/debootstrap/scripts/sid
    rm -rf "$root_cache"
    echo "Making a minimal $release root in $root_cache (once), from $mirror"
    # In a mount namespace of its own: what debootstrap mounts in the root
    # goes away with it, even when it is killed, so removing a broken root
    # never reaches into the host's /proc or /dev.
    if ! unshare --mount --propagation private -- debootstrap --variant=minbase --keyring="$keyring" \
        --components="${components// /,}" --cache-dir="$debootstrap_cache" \
        "$suite" "$root_cache" "$mirror" "$script" >"$root_cache.log" 2>&1; then
        tail -n 20 "$root_cache.log" >&2
        echo "FAIL: debootstrap $suite from $mirror failed (log: $root_cache.log)" >&2
        exit 1
    fi
    # The release's updates and security fixes too, from where the host has them.
    for kind in "" -updates -security; do
        site=$(site_of "$suite$kind")
        [ -z "${TAVRINEL_ROOT_MIRROR:-}" ] || site=${site:+$mirror}
        [ -z "$site" ] || echo "deb $site $suite$kind $components"
    done >"$root_cache/etc/apt/sources.list"
    rm -f "$root_cache"/var/cache/apt/archives/*.deb
    # The package lists come with every copy, so that a copy's own update
    # finds them current and downloads little or nothing.
    cp -L /etc/resolv.conf "$root_cache/etc/resolv.conf"
    if ! unshare --mount --propagation private -- sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" apt-get update' \
        "$root_cache" >>"$root_cache.log" 2>&1; then
        tail -n 20 "$root_cache.log" >&2
        echo "FAIL: apt-get update failed in the new root (log: $root_cache.log)" >&2
        exit 1
    fi
    touch "$root_cache/.complete"
fi
flock -u "$lock"

# fresh_root DIR [APT_CACHE]: DIR becomes a copy of the cached root, removed
# on exit. The copy's apt keeps what it downloads in APT_CACHE (default: DIR's
# folder's debs/), which outlives the copy; each caller has one of its own, so
# no two apt runs share one.
fresh_root() {
    work_root=$1
    apt_cache=${2:-$(dirname "$work_root")/debs}
    rm -rf "$work_root"
    mkdir -p "$apt_cache/partial"
    cp -a --reflink=auto "$root_cache" "$work_root"
    cp -L /etc/resolv.conf "$work_root/etc/resolv.conf"
    trap 'rm -rf "$work_root"' EXIT
}

# in_root [chroot options] -- COMMAND...: runs COMMAND in the fresh root, in a
# mount namespace of its own so that /proc and the package cache's mount go
# away with it.
in_root() {
    local options=()
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    unshare --mount --propagation private -- \
        sh -c 'mount -t proc proc "$0/proc" && mount --bind "$1" "$0/var/cache/apt/archives" && shift && exec chroot "$@"' \
        "$work_root" "$apt_cache" "${options[@]}" "$work_root" "$@"
}
