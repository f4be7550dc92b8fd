#!/usr/bin/env bash
# Runs what a user does on a fresh machine of the host's own distribution and
# release, in a fresh copy of a minimal debootstrapped root (made once and
# cached, see host_root.sh; what apt downloads there is kept in SCRATCH/debs
# for the next run):
#   fresh_root.sh install CACHE SCRATCH DEB_DIR
#       apt installs the package, the installed program starts offscreen,
#       and apt removes it again without a trace;
#   fresh_root.sh no-root CACHE SCRATCH SOURCE_DIR
#       as a user without root or sudo, scripts/setup.sh and scripts/check.sh
#       stop at once with one line naming what to install and how;
#   fresh_root.sh setup CACHE SCRATCH SOURCE_DIR
#       scripts/setup.sh as root installs what building and running need and
#       no test tool, builds the program alone, the program starts, and
#       cpack makes the package.
# Exits 77 (skipped) where the root cannot be made: see host_root.sh.
set -euo pipefail
mode=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$3
mkdir -p "$scratch"
. "$here/host_root.sh" "$2"
fresh_root "$scratch/root"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

installed_kib() { in_root -- dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }'; }
# fetched LOG: what apt said it downloaded ("Need to get 0 B/110 MB" when its
# cache had it all), and what its package lists took.
fetched() {
    local need lists
    need=$(grep -o 'Need to get [^ ]* [^ ]*\( [^ ]* [^ ]*\)\?' "$1" | tail -n 1 | sed 's/ of archives.*//;s/ of$//')
    lists=$(grep -o '^Fetched .*' "$1" | head -n 1)
    echo "apt: ${need:-nothing to get}; package lists: ${lists:-none fetched}"
}
installed_count() { in_root -- dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'; }

# starts_offscreen: the installed program comes up without a display and ends
# on SIGTERM (124), leaving its home as empty as it found it.
starts_offscreen() {
    local program=$1 rc=0
    mkdir -p -m 700 "$work_root/tmp/home"
    in_root -- env HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home QT_QPA_PLATFORM=offscreen \
        timeout -s TERM -k 2 5 "$program" </dev/null >"$scratch/run.log" 2>&1 || rc=$?
    if [ "$rc" -ne 124 ] && [ "$rc" -ne 0 ]; then
        cat "$scratch/run.log" >&2
        fail "$program in the fresh root ended with status $rc"
    fi
    local left
    left=$(cd "$work_root/tmp/home" && find . -mindepth 1)
    [ -z "$left" ] || fail "$program left files in its home: $left"
}

case $mode in
install)
    debs=("$4"/tavrinel_*.deb)
    [ -f "${debs[0]}" ] || { echo "FAIL: no package in $4" >&2; exit 1; }
    cp "${debs[0]}" "$work_root/tmp/"
    deb=/tmp/$(basename "${debs[0]}")
    before_kib=$(installed_kib)
    before=$(installed_count)
    in_root -- apt-get update -q >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; exit 1; }
    # As the README says: apt with its defaults, recommended packages included.
    if ! in_root -- env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" \
        >>"$scratch/apt.log" 2>&1; then
        tail -n 30 "$scratch/apt.log" >&2
        fail "apt could not install $(basename "$deb") in a fresh $release root"
    else
        echo "apt installed $(($(installed_count) - before)) packages," \
            "$((($(installed_kib) - before_kib) / 1024)) MiB, with $(basename "$deb"); $(fetched "$scratch/apt.log")"
        starts_offscreen /usr/bin/tavrinel
        # What the package recommends comes with apt's defaults.
        for recommended in qt6-wayland qt6-translations-l10n; do
            in_root -- dpkg-query -W -f='${Status}\n' "$recommended" 2>/dev/null | grep -q 'install ok installed' ||
                fail "apt did not install the recommended $recommended"
        done
        [ -f "$work_root/usr/share/man/man1/tavrinel.1.gz" ] || fail "no manual page installed"
        in_root -- env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavrinel >>"$scratch/apt.log" 2>&1 ||
            fail "apt could not remove tavrinel"
        for path in /usr/bin/tavrinel /usr/share/doc/tavrinel /usr/share/applications/org.example.Tavrinel.desktop; do
            [ ! -e "$work_root$path" ] || fail "$path is still there after apt purge"
        done
    fi
    ;;
no-root)
    mkdir -p "$work_root/src"
    cp -r "$4/scripts" "$work_root/src/"
    for command in setup check; do
        start=$SECONDS
        rc=0
        in_root --userspec=65534:65534 -- env HOME=/nonexistent PATH=/usr/bin:/bin \
            timeout 30 /bin/bash "/src/scripts/$command.sh" >"$scratch/$command.log" 2>&1 || rc=$?
        output=$(cat "$scratch/$command.log")
        echo "$command.sh as a user: $output"
        lines=$(wc -l <"$scratch/$command.log")
        [ "$rc" -ne 0 ] || fail "$command.sh succeeded without root"
        [ "$rc" -ne 124 ] || fail "$command.sh did not stop at once"
        [ "$lines" -eq 1 ] || fail "$command.sh printed $lines lines, not one"
        [[ $output == *"su -c 'apt-get install "*"build-essential cmake qt6-base-dev"* ]] ||
            fail "$command.sh does not say how to install the build packages"
        [ $((SECONDS - start)) -lt 10 ] || fail "$command.sh took $((SECONDS - start))s to stop"
        [ ! -e "$work_root/src/build" ] || fail "$command.sh went on to configure"
    done
    [[ $(cat "$scratch/setup.log") != *libgtest-dev* ]] || fail "setup.sh asks for the test tools"
    [[ $(cat "$scratch/check.log") == *lintian* ]] || fail "check.sh does not ask for the test tools"
    ;;
setup)
    mkdir -p "$work_root/src"
    # The source as a clone has it: no build trees.
    tar -C "$4" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$work_root/src" -xf -
    before_kib=$(installed_kib)
    before=$(installed_count)
    start=$SECONDS
    if ! in_root -- env JOBS="${JOBS:-4}" /bin/bash /src/scripts/setup.sh >"$scratch/setup.log" 2>&1; then
        tail -n 40 "$scratch/setup.log" >&2
        fail "scripts/setup.sh failed in a fresh $release root"
    else
        echo "scripts/setup.sh installed $(($(installed_count) - before)) packages," \
            "$((($(installed_kib) - before_kib) / 1024)) MiB, and built in $((SECONDS - start))s;" \
            "$(fetched "$scratch/setup.log")"
        for tool in libgtest-dev libbenchmark-dev clang xvfb lintian debootstrap imagemagick; do
            ! in_root -- dpkg-query -W -f='${Status}\n' "$tool" 2>/dev/null | grep -q 'install ok installed' ||
                fail "setup.sh installed the test tool $tool"
        done
        [ -x "$work_root/src/build/tavrinel" ] || fail "setup.sh did not build build/tavrinel"
        built=$(cd "$work_root/src/build" && find . -name '*_test' -o -name '*_bench' | head -n 5)
        [ -z "$built" ] || fail "setup.sh built tests or benchmarks: $built"
        starts_offscreen /src/build/tavrinel
        # CPack's quick package of the built tree, right after setup.sh.
        if ! in_root -- sh -c 'cd /src/build && cpack -G DEB' >"$scratch/cpack.log" 2>&1; then
            tail -n 20 "$scratch/cpack.log" >&2
            fail "cpack -G DEB failed right after scripts/setup.sh"
        elif ! ls "$work_root"/src/build/tavrinel_*.deb >/dev/null 2>&1; then
            fail "cpack -G DEB made no package"
        fi
    fi
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

if ((failures)); then
    echo "$failures check(s) failed in the fresh root ($mode)" >&2
    exit 1
fi
