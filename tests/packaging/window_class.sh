#!/usr/bin/env bash
# On X11 a dock finds the launcher of a window by its WM_CLASS: the program's
# windows must carry the class its desktop entry names in StartupWMClass.
# Usage: window_class.sh PROGRAM DESKTOP_ENTRY
set -euo pipefail
program=$1
desktop=$2

wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wanted" ] || { echo "FAIL: $desktop has no StartupWMClass" >&2; exit 1; }

# Runs inside xvfb-run: the display is ours alone.
if [ "${3:-}" = --inside ]; then
    work=$(mktemp -d)
    trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
        "$program" >"$work/output" 2>&1 &
    pid=$!
    windows=""
    for _ in $(seq 100); do
        windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
        [ -z "$windows" ] || break
        sleep 0.1
    done
    [ -n "$windows" ] || { echo "FAIL: no window came up" >&2; exit 1; }
    for window in $windows; do
        class=$(xprop -id "$window" WM_CLASS)
        echo "window $window: $class"
        # WM_CLASS(STRING) = "instance", "class"; docks match either.
        [[ $class == *"\"$wanted\""* ]] || { echo "FAIL: expected WM_CLASS $wanted" >&2; exit 1; }
    done
    exit 0
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$program" "$desktop" --inside
