#!/usr/bin/env bash
# The real program under Xvfb, Find and Replace reached by X's own keys:
# Ctrl+F opens the Find window, Enter finds in either case, Esc gives the
# text the keys with the match selected, F3 and Shift+F3 find again from the
# main window; Ctrl+H, Tab to the replacement, Alt+A replaces every match,
# and one Ctrl+Z takes them all back.
#   program_find.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
for tool in xclip xdotool; do
    command -v "$tool" >/dev/null || { echo "this test needs $tool" >&2; exit 1; }
done

inside() {
    work=$(mktemp -d)
    pid=
    trap 'stopProgram; rm -rf "$work"' EXIT
    printf 'one Two two\r\nthree two' >"$work/text.txt"
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
        QT_QPA_PLATFORM=xcb "$program" "$work/text.txt" >"$work/output" 2>&1 &
    pid=$!
    findMainWindow
    # The text area's whole text, as another program gets it.
    memoText() {
        printf 'nothing copied' | xclip -selection clipboard
        xdotool key ctrl+a ctrl+c
        waitFor '[ "$(xclip -o -selection clipboard 2>/dev/null)" != "nothing copied" ]'
        xclip -o -selection clipboard
    }
    expect() {
        if [ "$2" != "$3" ]; then
            echo "$1: got '$2', expected '$3'" >&2
            return 1
        fi
    }
    # No window manager here: each window is given the keyboard by hand.
    focus() { xdotool search --name "^$1\$" windowfocus --sync; sleep 0.2; }

    xdotool key ctrl+f
    waitFor 'mapped Find'
    focus Find
    xdotool type two
    xdotool key Return Return Escape
    waitFor '! mapped Find'
    focus "Tavrinel 1.01"
    # What is typed replaces the match Esc left selected: the second.
    xdotool type X
    xdotool key F3
    xdotool type Y
    xdotool key shift+F3 shift+F3
    xdotool type Z
    expect "after Find, F3 and Shift+F3" "$(memoText)" "one Z X
three Y"

    xdotool key ctrl+h
    waitFor 'mapped Replace'
    focus Replace
    xdotool key ctrl+a
    xdotool type e
    xdotool key Tab
    xdotool type 3
    xdotool key alt+a Escape
    waitFor '! mapped Replace'
    focus "Tavrinel 1.01"
    expect "after Replace all" "$(memoText)" "on3 Z X
thr33 Y"
    xdotool key ctrl+z
    expect "after one Undo" "$(memoText)" "one Z X
three Y"
    echo "Ctrl+F, Enter, Esc, F3, Shift+F3, Ctrl+H, Replace all and its Undo worked with X's keys."
}

underXvfb "$@"
