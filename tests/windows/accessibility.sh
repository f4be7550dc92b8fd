#!/usr/bin/env bash
# The real program under Xvfb as a screen reader reads it over AT-SPI: its
# own X display, D-Bus session and accessibility bus, typed into with xdotool
# and read with pyatspi by a client beside this script (accessibility.py
# unless another is named), which is given the program's process, its
# window's title and a folder of its own ($work).
#   accessibility.sh PROGRAM [CLIENT.py]
# Exits 77 (skipped) only when the accessibility bus cannot be started, or
# when the client says it cannot run here.
set -euo pipefail
program=$1
client=${2:-accessibility.py}
here=$(cd "$(dirname "$0")" && pwd)
skip=77

# The test itself, run inside its own X display and D-Bus session.
inside() {
    # The bus daemons' chatter goes to a file, shown only if the bus fails.
    exec 1>&4 2>&3 3>&- 4>&-
    echo $$ >"$work/inside"
    launcher= registry= pid= probe=
    # True while the process runs (a zombie left to an init that does not
    # reap has ended).
    running() { [ -n "$1" ] && [ -e "/proc/$1" ] && ! grep -qs '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }
    stop() {
        running "$1" || return 0
        kill "$1" 2>/dev/null || true
        for _ in $(seq 50); do
            running "$1" || return 0
            sleep 0.1
        done
        kill -KILL "$1" 2>/dev/null || true
    }
    cleanup() {
        stop "$probe"
        stop "$pid"
        stop "$launcher"
        # The registry daemon leaves by itself once its bus is gone.
        for _ in $(seq 50); do
            running "$registry" || break
            sleep 0.1
        done
        stop "$registry"
    }
    trap cleanup EXIT
    trap 'exit 1' TERM INT HUP
    # The process behind a name on a bus.
    owner() {
        dbus-send "$1" --print-reply=literal --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null |
            awk '{ print $NF }'
    }

    # Asking the session bus for the accessibility bus starts its launcher.
    address=
    for _ in $(seq 50); do
        address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus \
            /org/a11y/bus org.a11y.Bus.GetAddress 2>"$work/launcher") && break
        address=
        sleep 0.1
    done
    launcher=$(owner --session org.a11y.Bus) || true
    address=$(tr -d '[:space:]' <<<"$address")
    if [ -z "$address" ]; then
        echo "skipped: the accessibility bus did not start:" >&2
        cat "$work/launcher" "$work/buses" >&2
        exit $skip
    fi

    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$work/output" 2>&1 &
    pid=$!
    # The registry starts on the first call to it, which the program makes.
    for _ in $(seq 100); do
        registry=$(owner --bus="$address" org.a11y.atspi.Registry) || true
        [ -n "$registry" ] && break
        running "$pid" || break
        sleep 0.1
    done

    status=0
    "$python" "$here/$client" "$pid" "Tavrinel 1.01" &
    probe=$!
    wait "$probe" || status=$?
    probe=
    if ! running "$pid"; then
        echo "the program ended during the test:" >&2
        cat "$work/output" >&2
        exit 1
    fi
    if [ -s "$work/output" ]; then
        echo "the program printed:" >&2
        cat "$work/output" >&2
        exit 1
    fi
    exit $status
}

if [ "${3:-}" = --inside ]; then
    inside
fi

for tool in dbus-run-session dbus-send; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: no $tool, so no D-Bus session for the accessibility bus" >&2
        exit $skip
    fi
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
    echo "skipped: no /usr/libexec/at-spi-bus-launcher (Debian's at-spi2-core)" >&2
    exit $skip
fi
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pyatspi' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "no python3 with pyatspi (Debian's python3-pyatspi)" >&2
    exit 1
fi

# Everything started below, the bus daemons included, keeps its files here.
work=$(mktemp -d)
runner=
trap 'rm -rf "$work"' EXIT
# Asked to stop, the inside ends its processes before the folder goes.
interrupted() {
    if [ -s "$work/inside" ]; then
        kill "$(cat "$work/inside")" 2>/dev/null || true
    fi
    [ -z "$runner" ] || wait "$runner" || true
    exit 1
}
trap interrupted TERM INT HUP
export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" work python
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" "$program" "$client" --inside 3>&2 4>&1 >"$work/buses" 2>&1 &
runner=$!
status=0
wait "$runner" || status=$?
runner=
exit $status
