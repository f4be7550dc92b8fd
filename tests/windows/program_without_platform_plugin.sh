#!/usr/bin/env bash
# Where the platform plugin asked for is not installed (a Wayland session
# without qt6-wayland), the program says in its one line which Debian package
# to install, and ends with status 1. The plugin is taken away for the
# program alone: its folder is replaced, in a mount namespace of the test's
# own, by a copy without it.
#   program_without_platform_plugin.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
platforms=$(dirname "$(find /usr/lib/*/qt6/plugins/platforms -name libqxcb.so | head -n 1)")
[ -d "$platforms" ] || { echo "FAIL: Qt's platform plugins are not where Debian puts them" >&2; exit 1; }
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount --propagation private)
if ! why=$("${namespace[@]}" true 2>&1); then
    echo "SKIP: no mount namespace of the test's own here (${why:-unshare failed})" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# plugin file, the platform asked for, the package the line must name
while read -r plugin platform package; do
    mkdir -p "$work/$platform"
    find "$platforms" -maxdepth 1 -type f ! -name "$plugin" -exec cp {} "$work/$platform/" \;
    status=0
    "${namespace[@]}" sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh \
        "$work/$platform" "$platforms" env HOME="$work" XDG_RUNTIME_DIR="$work" \
        QT_QPA_PLATFORM="$platform" WAYLAND_DISPLAY=wayland-none "$program" \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
    line=$(cat "$work/err")
    if [ "$status" -ne 1 ] || [ "$(wc -l <"$work/err")" -ne 1 ] ||
        [[ $line != "tavrinel: cannot start: "*"\"$platform\""*"install the package $package" ]]; then
        echo "FAIL: without $plugin: status $status, standard error: $line" >&2
        failures=$((failures + 1))
    else
        echo "ok: $line"
    fi
done <<'PLUGINS'
libqwayland-generic.so wayland qt6-wayland
libqxcb.so xcb libqt6gui6
PLUGINS
exit "$failures"
