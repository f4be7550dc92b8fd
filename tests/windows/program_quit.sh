#!/usr/bin/env bash
# The real program under Xvfb, driven like a user: File > Quit shows only the
# contact window, and its Ok ends the program with exit code 0.
#   program_quit.sh PROGRAM
set -euo pipefail
. "$(dirname "$0")/../support/xsession.sh"

# Runs inside xvfb-run: the display is ours alone. The folder and the trap
# belong here, after the exec that would otherwise drop the trap.
inside() {
    work=$(mktemp -d)
    pid=
    trap 'stopProgram; rm -rf "$work"' EXIT
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
        "$program" >"$work/output" 2>&1 &
    pid=$!
    waitFor 'mapped "Tavrinel 1.01"'
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    # "File" is the first title of the menu bar; Quit is the last item of its
    # menu. The keys go out only once the menu is on screen, however slow the
    # machine.
    xdotool mousemove $((x + 18)) $((y + 8)) click 1
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key Up Return
    waitFor 'mapped "Contact"'
    if mapped "Tavrinel 1.01"; then
        echo "the main window is still shown after Quit" >&2
        return 1
    fi
    # Ok has the focus within the window: Return presses it. With no window
    # manager here, the window itself must be given the keyboard.
    xdotool search --name '^Contact$' windowfocus --sync
    xdotool key Return
    code=0
    waitFor '! kill -0 $pid 2>/dev/null' || return 1
    wait "$pid" || code=$?
    pid=
    if [ "$code" -ne 0 ]; then
        echo "the program ended with exit code $code" >&2
        return 1
    fi
    if [ -s "$work/output" ]; then
        echo "the program printed:" >&2
        cat "$work/output" >&2
        return 1
    fi
    echo "Quit showed only the contact window; Ok ended the program with exit code 0."
}

underXvfb "$@"
