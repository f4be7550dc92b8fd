#!/usr/bin/env bash
# Takes docs/screenshots/main-window.png from an already built program under a
# private Xvfb display. Builds nothing.
#   scripts/screenshot.sh [PROGRAM=build/tavrinel] [OUTPUT=docs/screenshots/main-window.png]
# Needs Xvfb (xvfb), import (imagemagick) and xwininfo (x11-utils); with
# xdotool present it also types a sample text, else the text area stays empty.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/tavrinel}")
output=${2:-docs/screenshots/main-window.png}
title="Tavrinel 1.01"
[ -x "$program" ] || { echo "No program at $program: build it first (scripts/setup.sh)." >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets Xvfb pick a free display and tell us which.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start." >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

# A scratch home keeps the user's own settings out of the picture.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb \
    "$program" >"$work/program.log" 2>&1 &
program_pid=$!

geometry=
if command -v xwininfo >/dev/null; then
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || { echo "The program ended before showing a window." >&2; exit 1; }
        if info=$(xwininfo -name "$title" 2>/dev/null) && grep -q 'Map State: IsViewable' <<<"$info"; then
            x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
            y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
            w=$(awk '/Width:/ { print $NF }' <<<"$info")
            h=$(awk '/Height:/ { print $NF }' <<<"$info")
            geometry="${w}x${h}+${x}+${y}"
            break
        fi
        sleep 0.1
    done
    [ -n "$geometry" ] || { echo "No window titled \"$title\" appeared." >&2; exit 1; }
else
    echo "xwininfo missing (x11-utils): waiting 2 s and taking the whole screen." >&2
    sleep 2
fi

if command -v xdotool >/dev/null; then
    window=$(xdotool search --name "^$title\$" | head -n1)
    xdotool windowfocus --sync "$window"
    xdotool type --delay 5 "Shopping list: bread, milk, olives."
fi
# Let the window finish painting.
sleep 1

mkdir -p "$(dirname "$output")"
if [ -n "$geometry" ]; then
    import -window root -crop "$geometry" +repage "$output"
else
    import -window root "$output"
fi
echo "Saved $output${geometry:+ ($geometry)}"
