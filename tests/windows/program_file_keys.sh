#!/usr/bin/env bash
# The real program under Xvfb, where a key with Ctrl carries a control
# character as its text (Ctrl+S "\x13"): Ctrl+S saves and leaves the text
# saved, Ctrl+Shift+S from the password field opens Save as, F10 then the
# arrows opens the File menu, Ctrl+Tab types a tab, Ctrl+Q quits.
#   program_file_keys.sh PROGRAM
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
    fail() { echo "$1" >&2; return 1; }
    memoText() {
        printf 'nothing copied' | xclip -selection clipboard
        xdotool key ctrl+a ctrl+c
        waitFor '[ "$(xclip -o -selection clipboard 2>/dev/null)" != "nothing copied" ]'
        xclip -o -selection clipboard
    }
    focusMain() { xdotool search --name '^Tavrinel 1.01$' windowfocus --sync; }

    printf 'old' >"$work/a.txt"
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
        QT_QPA_PLATFORM=xcb "$program" "$work/a.txt" >"$work/output" 2>&1 &
    pid=$!
    waitFor 'mapped "Tavrinel 1.01"'
    focusMain

    # The file as bytes, CR and LF spelled out.
    bytes() { od -An -c "$work/a.txt" | tr -s ' \n' ' '; }
    # Typed, then Ctrl+S: written, and the text counts as saved. (The file's
    # last line gets its line break as it is read.)
    xdotool type x
    xdotool key ctrl+s
    waitFor '[ "$(bytes)" = " x o l d \\r \\n " ]' || fail "Ctrl+S wrote: $(bytes)"
    xdotool key ctrl+s

    # Ctrl+Tab types a tab where Tab would move on.
    xdotool key ctrl+End ctrl+Tab
    xdotool type y
    [ "$(memoText)" = "$(printf 'xold\n\ty')" ] || fail "after Ctrl+Tab the text is: $(memoText | od -c)"

    # F10, then Down: the File menu opens; Enter on New asks to save the tab.
    xdotool key F10
    sleep 0.2
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key Return
    waitFor 'mapped Confirm' || fail "F10 Down Enter did not reach File > New"
    xdotool search --name '^Confirm$' windowfocus --sync
    xdotool key Escape
    waitFor '! mapped Confirm'
    focusMain

    # From the password field: Ctrl+Shift+S opens Save as, which is cancelled.
    xdotool key Tab
    xdotool key ctrl+shift+s
    waitFor 'mapped "Save As"' || fail "Ctrl+Shift+S from the password field opened nothing"
    # Mapped comes before the keyboard does, under load by seconds.
    xdotool search --name '^Save As$' windowfocus --sync
    xdotool key Escape
    waitFor '! mapped "Save As"'
    focusMain

    # Saved again by the key, Ctrl+Q asks nothing: the contact window comes.
    xdotool key ctrl+s
    waitFor '[ "$(bytes)" = " x o l d \\r \\n \\t y " ]' || fail "Ctrl+S wrote: $(bytes)"
    xdotool key ctrl+q
    waitFor 'mapped Contact || mapped Confirm'
    if mapped Confirm; then fail "Ctrl+S left the text marked changed: Ctrl+Q asked to save"; fi
    xdotool search --name '^Contact$' windowfocus --sync
    xdotool key Return
    waitFor '! kill -0 $pid 2>/dev/null'
    wait "$pid"
    echo "Ctrl+S saved and left the text saved; Ctrl+Tab typed a tab; F10 opened the File menu; Ctrl+Shift+S opened Save as from the password field; Ctrl+Q quit."
}

underXvfb "$@"
