#!/usr/bin/env bash
# The real program under Xvfb typed at through the real ibus input method
# (ibus-daemon on the session bus, the m17n engine t-latn-post, which holds
# a letter back while an accent may follow): a composition still open is
# committed once, where it stands, whatever ends it. Seen in the bytes the
# program saves, and in the password's length (two digits a byte in the
# message), where a second commit would land after a click into that field.
#   input_method.sh PROGRAM
# Exits 77 (skipped) when ibus or its m17n engine cannot be started.
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
skip=77
engine=m17n:t:latn-post

inside() {
    work=$(mktemp -d)
    pid= daemon=
    stopDaemon() {
        if [ -n "$daemon" ]; then
            kill "$daemon" 2>/dev/null || true
            wait "$daemon" 2>/dev/null || true
        fi
        daemon=
    }
    trap 'stopProgram; stopDaemon; rm -rf "$work"' EXIT
    # The daemon and the program share the home, where the daemon leaves its
    # address (.config/ibus/bus) for the program's input method to find.
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    for tool in ibus-daemon ibus; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (ibus)"; return $skip; }
    done
    ibus-daemon --panel=disable --replace >"$work/daemon" 2>&1 &
    daemon=$!
    if ! waitFor 'ls "$XDG_CONFIG_HOME"/ibus/bus/* >/dev/null 2>&1 && ibus list-engine >"$work/engines" 2>&1' 100 2>/dev/null; then
        echo "skipped: ibus-daemon did not start: $(tail -n 1 "$work/daemon")"
        return $skip
    fi
    if ! grep -q "^ *$engine " "$work/engines"; then
        echo "skipped: ibus has no engine $engine (ibus-m17n, m17n-db)"
        return $skip
    fi
    ibus engine "$engine" 2>/dev/null || true
    if [ "$(ibus engine 2>/dev/null)" != "$engine" ]; then
        echo "skipped: ibus did not take the engine $engine"
        return $skip
    fi

    failures=0
    fail() { echo "FAIL ($case): $*" >&2; failures=$((failures + 1)); }
    file=$work/text.txt
    start() {
        : >"$file"
        QT_IM_MODULE=ibus QT_QPA_PLATFORM=xcb "$program" "$file" >"$work/output" 2>&1 &
        pid=$!
        findMainWindow
        local info
        info=$(xwininfo -name "Tavrinel 1.01")
        height=$(awk '/Height:/ { print $NF }' <<<"$info")
        sleep 0.3
    }
    stop() {
        stopProgram
        pid=
    }
    # Alt alone, released, then Down opens File, its first item (New) chosen.
    menu() {
        xdotool key alt
        xdotool key Down
        waitFor '[ "$(shown)" -ge 2 ]'
        sleep 0.2
        xdotool key "$@"
    }
    save() {
        local before
        before=$(od -An -c "$file")
        menu Down Down Return # File > Save
        waitFor '[ "$(od -An -c "$file")" != "$before" ]' || true
    }
    saved() { od -An -c "$file" | tr -s ' \n' ' '; }
    expectSaved() {
        local want
        want=$(printf '%s' "$1" | od -An -c | tr -s ' \n' ' ')
        [ "$(saved)" = "$want" ] || fail "saved:$(saved), expected:$want"
    }
    # "cafe" typed last: t-latn-post holds the e back, composing, since an
    # accent key may follow it.
    compose() {
        xdotool type --delay 40 "Hello world"
        xdotool key Return
        xdotool type --delay 40 "cafe"
        sleep 0.5
    }
    clickText() { xdotool mousemove $((x + 40)) $((y + 30)) click 1; }
    clickPassword() { xdotool mousemove $((x + 150)) $((y + height - 15)) click 1; }

    # A click elsewhere in the text, a key that moves the caret: the letter
    # once, where it was composed; later typing goes where the caret went.
    for case in click key; do
        start
        compose
        if [ "$case" = click ]; then clickText; else xdotool key Home; fi
        sleep 0.5
        save
        expectSaved $'Hello world\r\ncafe'
        stop
    done

    # The focus goes to the password field: the letter once in the text,
    # nothing of it in the password, "pw" alone: Encrypt makes two digits
    # for each byte of "pw", the separator and the 17 bytes of the text.
    case=focus
    start
    compose
    clickPassword
    sleep 0.5
    save
    expectSaved $'Hello world\r\ncafe'
    xdotool type --delay 40 pw
    menu Right Right Return # Text > Encrypt
    waitFor '[ "$(shown)" -eq 1 ]'
    save
    digits=$(tr -d '\r\n' <"$file")
    [[ "$digits" =~ ^[0-9A-F]+$ ]] || fail "Encrypt saved: $(saved)"
    [ "${#digits}" -eq 40 ] ||
        fail "the message has ${#digits} digits, not 40: the password took $(((${#digits} - 36) / 2)) bytes"
    stop

    # Quit with the letter composing: the save question, answered Yes
    # (Enter), and the save dialog, which holds the file's name (Enter),
    # save it once; then the contact window, and the end.
    case=quit
    start
    compose
    menu q
    answer() {
        waitFor "mapped '$1'" || return 0
        xdotool search --name "^$1\$" windowfocus --sync 2>/dev/null || true
        sleep 0.3
        xdotool key Return
    }
    if waitFor 'mapped Confirm'; then
        answer Confirm
        answer 'Save As'
        waitFor '[ -s "$file" ]' || true
        answer Contact
        waitFor '! kill -0 $pid 2>/dev/null' || true
    else
        fail "Quit asked nothing"
    fi
    stop
    expectSaved $'Hello world\r\ncafe'

    [ "$failures" -eq 0 ] || return 1
    echo "each composed letter was committed once: after a click, a caret key, a focus change, Save and Quit"
}

# A session bus of the test's own, which ibus-daemon and its engines join.
if [ "${1:-}" = --inside ]; then
    underXvfb "$@"
elif command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside "$1"
else
    echo "skipped: dbus-run-session is not installed (dbus)"
    exit $skip
fi
