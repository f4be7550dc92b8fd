#!/usr/bin/env bash
# The real program under Xvfb, started with a file long to open while
# another copy of it has the keyboard: a click into its main window while
# "Opening the file..." is up gives the keyboard to that window (Qt hands it
# to the modal window); when the open ends, the keyboard is the main
# window's, and what is typed next goes into its text, even with the pointer
# over the other program. Left to X, the keyboard went to the screen's root
# when the progress window went, so keys went to whatever the pointer was on.
#   long_open_focus.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"

inside() {
    work=$(mktemp -d)
    pid= other=
    stopOther() {
        if [ -n "$other" ]; then
            kill "$other" 2>/dev/null || true
            wait "$other" 2>/dev/null || true
        fi
    }
    # A program stopped by the test ends only once continued.
    trap '[ -z "$pid" ] || kill -CONT "$pid" 2>/dev/null; stopProgram; stopOther; rm -rf "$work"' EXIT
    export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work
    # Long enough that the open is still reading when the program is stopped
    # below: its progress window shows at the next slice after 300 ms.
    { yes 'The quick brown fox jumps over the lazy dog.' || true; } | head -c 600000000 >"$work/long.txt"

    # The other program, with the keyboard, at the screen's top left.
    QT_QPA_PLATFORM=xcb "$program" -geometry 435x335+0+0 >"$work/other-output" 2>&1 &
    other=$!
    waitFor '[ -n "$(xdotool search --all --onlyvisible --pid "$other" --name "^Tavrinel 1.01$" 2>/dev/null)" ]' 150
    otherWindow=$(xdotool search --all --onlyvisible --pid "$other" --name '^Tavrinel 1.01$')
    xdotool windowfocus --sync "$otherWindow"

    QT_QPA_PLATFORM=xcb "$program" -geometry 435x335+500+300 "$work/long.txt" >"$work/output" 2>&1 &
    pid=$!
    # The open starts as soon as the window is up: held then for a while, it
    # comes back past the progress window's 300 ms, which shows at the next
    # slice of the read.
    mainWindow=
    for _ in $(seq 1000); do
        mainWindow=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Tavrinel 1.01$' 2>/dev/null) && break
        sleep 0.01
    done
    kill -STOP "$pid"
    sleep 0.5
    kill -CONT "$pid"
    if ! waitFor 'mapped "Opening the file..."' 100; then
        echo "FAIL: the open ended before its progress window showed" >&2
        xwininfo -root -tree | grep '"' >&2
        return 1
    fi
    # The user's click into the main window, which the program handles
    # while the progress window is up.
    kill -STOP "$pid"
    xdotool mousemove 600 400 click 1
    sleep 0.3
    kill -CONT "$pid"
    waitFor '! mapped "Opening the file..."' 300

    # The pointer over the other program; keys typed.
    xdotool mousemove 100 100
    sleep 0.5
    focus=$(xdotool getwindowfocus)
    if [ "$focus" != "$mainWindow" ]; then
        root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
        [ "$focus" != "$((root))" ] || focus="$focus, the screen's root"
        echo "FAIL: after the open the keyboard is window $focus, not the main window $mainWindow" >&2
        return 1
    fi
    xdotool type x
    # Quit asks to save: the key went into this text.
    xdotool key alt
    xdotool key Down
    sleep 0.3
    xdotool key q
    if ! waitFor '[ -n "$(xdotool search --all --pid "$pid" --name "^Confirm$" 2>/dev/null)" ]' 100; then
        echo "FAIL: the key typed after the open did not reach the text" >&2
        return 1
    fi
    echo "after the open the keyboard was the main window's, and a key went into its text"
}

underXvfb "$@"
