#!/usr/bin/env bash
# The real program under Xvfb trading text with other programs through the X
# clipboard and the primary selection, as a user does: copy gives "\n" line
# ends to others, paste of their text turns every line end into CR LF,
# selecting sets the primary selection and the middle button pastes it.
#   x_clipboard.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"

inside() {
    work=$(mktemp -d)
    pids=()
    # Waits for the program: ended by SIGTERM with a typed text, it writes its
    # emergency copy into the folder being removed.
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
        "$program" >"$work/output" 2>&1 &
    pid=$!
    pids+=("$pid")
    waitFor 'xwininfo -name "Tavrinel 1.01" 2>/dev/null | grep -q IsViewable'
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
    failures=0
    expect() { # what, wanted, got
        if [ "$2" != "$3" ]; then
            echo "$1: got $(printf %q "$3"), expected $(printf %q "$2")" >&2
            failures=$((failures + 1))
        else
            echo "ok: $1"
        fi
    }
    # Reads the whole text back through the clipboard, as another program.
    whole() {
        xdotool key ctrl+a ctrl+c
        sleep 0.3
        xclip -o -selection clipboard
    }

    xdotool type --delay 20 'line one'
    xdotool key Return
    xdotool type --delay 20 'line two'
    sleep 0.2
    expect "copy gives other programs \\n line ends" $'line one\nline two' "$(whole)"
    expect "Select All sets the primary selection" $'line one\nline two' \
        "$(xclip -o -selection primary)"

    # Another program's text, with every kind of line end, pasted at the end.
    printf 'x\r\ny\nz\rw' | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
    pids+=("$!")
    sleep 0.3
    xdotool key ctrl+End ctrl+v
    sleep 0.3
    expect "pasted line ends become line breaks" $'line one\nline twox\ny\nz\nw' "$(whole)"

    # The middle button pastes another program's primary selection where it
    # is clicked: at the start of the text, left of the first character.
    printf 'P' | xclip -selection primary -i -quiet >/dev/null 2>&1 &
    pids+=("$!")
    sleep 0.3
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    menu=22 # the menu bar above the text area
    xdotool mousemove $((x + 3)) $((y + menu + 8)) click 2
    sleep 0.3
    expect "middle button pastes the primary selection" $'Pline one\nline twox\ny\nz\nw' "$(whole)"

    if [ -s "$work/output" ]; then
        echo "the program printed:" >&2
        cat "$work/output" >&2
        failures=$((failures + 1))
    fi
    return "$failures"
}

underXvfb "$@"
