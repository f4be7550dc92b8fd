#!/usr/bin/env bash
# The real program under Xvfb pasting from a clipboard owner that never
# answers: Edit > Paste, and Ctrl+V, show the progress window while they
# wait, keep the window painting, and Esc gives the paste up with the text and
# the mark as they were; waiting it out pastes nothing, as Qt's own wait would.
#   clipboard_wait.sh PROGRAM STUCK_OWNER
set -euo pipefail
program=$1
# The session runs this script again with the program alone.
[ "${1:-}" = --inside ] || export STUCK_OWNER=$2
. "$(dirname "$0")/../support/xsession.sh"

inside() {
    work=$(mktemp -d)
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
        "$program" >"$work/output" 2>&1 &
    pid=$!
    pids+=("$pid")
    waitFor 'mapped "Tavrinel 1.01"'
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
    # Edit > Paste by keys: Alt, the File menu, then the Edit menu's third item.
    paste() {
        xdotool key alt Down
        sleep 0.3
        xdotool key Right Down Down Return
    }

    xdotool type --delay 20 'kept'
    sleep 0.2
    "$STUCK_OWNER" >"$work/owner" &
    pids+=("$!")
    waitFor 'grep -q owning "$work/owner"'

    paste
    # The menu closes and, once the wait is long, the progress window shows.
    waitFor '[ "$(shown)" -ge 2 ]' 30
    sleep 0.3
    expect "the window paints while the paste waits" 2 "$(shown)"
    xdotool key Escape
    waitFor '[ "$(shown)" -eq 1 ]' 30
    expect "Esc gave the paste up at once" 1 "$(shown)"

    # Ctrl+V in the text waits the same way.
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
    xdotool key ctrl+v
    waitFor '[ "$(shown)" -ge 2 ]' 30
    expect "Ctrl+V shows the progress window while it waits" 2 "$(shown)"
    xdotool key Escape
    waitFor '[ "$(shown)" -eq 1 ]' 30
    expect "Esc gave Ctrl+V's paste up at once" 1 "$(shown)"

    # Typing goes on as before (without a window manager, the focus is given
    # back by hand); then a paste waited out pastes nothing.
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
    xdotool type --delay 20 '!'
    paste
    waitFor '[ "$(shown)" -ge 2 ]' 30
    waitFor '[ "$(shown)" -eq 1 ]' 80

    kill "${pids[-1]}"
    wait "${pids[-1]}" 2>/dev/null || true
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    expect "the text is what was typed" 'kept!' "$(xclip -o -selection clipboard)"

    if [ -s "$work/output" ]; then
        echo "the program printed:" >&2
        cat "$work/output" >&2
        failures=$((failures + 1))
    fi
    return "$failures"
}

underXvfb "$@"
