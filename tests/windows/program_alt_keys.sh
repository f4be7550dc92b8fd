#!/usr/bin/env bash
# The real program under Xvfb, typed at like a user: Alt chords type nothing
# in the text area or the password field and leave the text unchanged, Alt
# alone then the arrows still opens the menus, whose access letters work, and
# AltGr+E on a German layout still types the euro sign.
#   program_alt_keys.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
for tool in xclip setxkbmap xdotool; do
    command -v "$tool" >/dev/null || { echo "this test needs $tool" >&2; exit 1; }
done

# Runs inside xvfb-run: the display and its keyboard layout are ours alone.
# The folder and the trap belong here, after the exec that would drop the trap.
inside() {
    work=$(mktemp -d)
    pid=
    trap 'stopProgram; rm -rf "$work"' EXIT
    start() {
        HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
            QT_QPA_PLATFORM=xcb "$program" >"$work/output" 2>&1 &
        pid=$!
        waitFor 'mapped "Tavrinel 1.01"'
        # No window manager here: the window itself must be given the keyboard.
        xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
    }
    stop() {
        stopProgram
        pid=
    }
    # Alt alone, released, then the arrows: the menu opens, its first item
    # chosen; the keys that follow go to it.
    menu() {
        xdotool key alt
        xdotool key Down
        waitFor '[ "$(shown)" -ge 2 ]'
        sleep 0.2
        xdotool key "$@"
    }
    # The text area's whole text, through the clipboard as another program
    # sees it. The clipboard holds a mark first, so the copy is waited for.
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
    chords() { xdotool key alt+f alt+x alt+1 alt+e alt+t; }

    # Nothing typed but chords: the text is not marked changed, so Quit,
    # chosen by its access letter, asks nothing and shows the contact window.
    start
    chords
    xdotool key Tab
    chords
    menu q
    waitFor 'mapped "Contact" || mapped "Confirm"'
    if mapped "Confirm"; then
        echo "chords alone marked the text changed: Quit asked to save" >&2
        return 1
    fi
    xdotool search --name '^Contact$' windowfocus --sync
    xdotool key Return
    waitFor '! kill -0 $pid 2>/dev/null'
    wait "$pid"

    # Chords between typed keys leave the typed text and the password alone:
    # the message made with the password opens with "pw" and nothing else.
    start
    xdotool type ab
    chords
    xdotool type c
    expect "text after chords" "$(memoText)" "abc"
    xdotool key Tab
    xdotool type pw
    chords
    menu Right Right Return # Text > Encrypt
    waitFor '[ "$(shown)" -eq 1 ]'
    xdotool key shift+Tab
    # Two digits for each byte of "pw@abc".
    message=$(memoText)
    if ! [[ "$message" =~ ^[0-9A-F]{12}$ ]]; then
        echo "Encrypt gave '$message'" >&2
        return 1
    fi
    xdotool key Tab
    xdotool type pw
    menu Right Right Down Return # Text > Decrypt
    waitFor '[ "$(shown)" -eq 1 ]'
    sleep 0.2
    if mapped "Confirm"; then
        echo "the message does not open with the password typed: the chords went into it" >&2
        return 1
    fi
    xdotool key shift+Tab
    expect "text after Decrypt" "$(memoText)" "abc"
    stop

    # AltGr is not Alt: on a German layout AltGr+E is the euro sign.
    setxkbmap de
    start
    xdotool type a
    xdotool key ISO_Level3_Shift+e alt+e
    expect "text after AltGr+E" "$(memoText)" "a€"
    stop

    # Ended by a signal with the text changed, it says where the text went.
    if grep -v '^The unsaved text was written to ' "$work/output" >"$work/other"; then
        echo "the program printed:" >&2
        cat "$work/other" >&2
        return 1
    fi
    echo "Alt chords typed nothing in either field; Alt then the arrows opened the menus; AltGr+E typed €."
}

underXvfb "$@"
