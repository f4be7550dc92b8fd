#!/usr/bin/env bash
# The real program under Xvfb, asked to end by SIGTERM, SIGHUP and SIGINT:
# with typed, unsaved text it writes the exact bytes to an emergency copy
# (beside the file, or in the home folder, or with both read-only in the
# runtime folder; never over an existing file; mode 0600) and ends by the
# signal; with nothing modified it writes nothing.
#   end_signals.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
work=$(mktemp -d)
trap 'if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Runs inside xvfb-run: the display is ours alone.
inside() {
    # Job control, so that the program is not started with SIGINT ignored,
    # as a background job of a script otherwise is.
    set -m

    # start [FOLDER...]: the program, with a fresh home; the folders given are
    # mounted read-only for it alone, which stops root too.
    start() {
        rm -rf "$work/home"
        mkdir -p "$work/home"
        local launch=("$program")
        if [ $# -gt 0 ]; then
            launch=(unshare -m bash -c 'for f in "${@:2}"; do mount --bind -o ro "$f" "$f" || exit 99; done; exec "$1"' - "$program" "$@")
        fi
        HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work" \
            QT_QPA_PLATFORM=xcb "${launch[@]}" >"$work/output" 2>&1 &
        pid=$!
        findMainWindow
    }

    # Clicks into the text area, puts the caret at the start and types.
    typeText() {
        xdotool mousemove $((x + 100)) $((y + 100)) click 1
        sleep 0.2
        xdotool key ctrl+Home
        xdotool type --delay 10 "Line one"
        xdotool key Return
        xdotool type --delay 10 "two"
        sleep 0.5
    }

    # Sends the signal and waits for the end; the status must be the signal's.
    endBy() {
        kill -s "$1" "$pid"
        waitFor '! kill -0 $pid 2>/dev/null' 150 || return 1
        code=0
        wait "$pid" || code=$?
        local want=$((128 + $(kill -l "$1")))
        [ "$code" -eq "$want" ] || fail "$1: ended with status $code, not $want"
        pid=
    }

    expectCopy() { # signal, file, expected bytes (printf format)
        if [ ! -f "$2" ]; then
            fail "$1: no copy at $2 (home holds: $(ls -A "$work/home" | tr '\n' ' '))"
            return
        fi
        printf "$3" >"$work/expected"
        cmp -s "$work/expected" "$2" || fail "$1: $2 holds $(od -c "$2" | head -3)"
        mode=$(stat -c %a "$2")
        [ "$mode" = 600 ] || fail "$1: $2 has mode $mode"
    }

    # No file name: the copy goes to the home folder.
    start
    typeText
    endBy TERM
    expectCopy TERM "$work/home/tavrinel.save" 'Line one\r\ntwo'

    # A file's name: beside it, never over the copy a signal made before.
    mkdir -p "$work/docs"
    printf 'old\r\n' >"$work/docs/doc.txt"
    printf 'earlier copy' >"$work/docs/doc.txt.save"
    start
    openThroughDialog "$work/docs/doc.txt"
    typeText
    endBy HUP
    expectCopy HUP "$work/docs/doc.txt.save.1" 'Line one\r\ntwoold\r\n'
    [ "$(cat "$work/docs/doc.txt.save")" = "earlier copy" ] || fail "HUP: replaced doc.txt.save"
    [ "$(cat "$work/docs/doc.txt")" = "$(printf 'old\r')" ] || fail "HUP: changed doc.txt"

    # A folder that refuses the copy (here: a name with no room for ".save"),
    # and a home folder that already holds one.
    long=$(printf 'n%.0s' $(seq 250)).txt
    printf 'long\r\n' >"$work/docs/$long"
    start
    openThroughDialog "$work/docs/$long"
    printf 'first' >"$work/home/tavrinel.save"
    typeText
    endBy INT
    expectCopy INT "$work/home/tavrinel.save.1" 'Line one\r\ntwolong\r\n'

    # The file's folder and the home both read-only: the runtime folder,
    # under a name that says what the copy is.
    if unshare -m true 2>/dev/null || { [ "$(id -u)" -ne 0 ] && unshare -rm true 2>/dev/null; }; then
        start "$work/docs" "$work/home"
        openThroughDialog "$work/docs/doc.txt"
        typeText
        copyPid=$pid
        endBy TERM
        expectCopy "TERM, read-only folders" "$work/tavrinel-unsaved-$copyPid.save" 'Line one\r\ntwoold\r\n'
        grep -qxF "The unsaved text was written to $work/tavrinel-unsaved-$copyPid.save" "$work/output" ||
            fail "TERM, read-only folders: said $(cat "$work/output")"
        rm -f "$work/tavrinel-unsaved-$copyPid.save"
    else
        echo "skipped the read-only folders: no mount namespace can be made here"
    fi

    # Nothing modified: nothing written, for each signal.
    for signal in TERM HUP INT; do
        start
        openThroughDialog "$work/docs/doc.txt"
        endBy "$signal"
        leftover=$(ls -A "$work/home" | grep -v '^\.config$' || true)
        [ -z "$leftover" ] || fail "$signal unmodified: the home folder holds $leftover"
    done
    ls "$work/docs" | grep -qx 'doc.txt.save.2' && fail "unmodified: a copy beside doc.txt"

    if [ "$failures" -ne 0 ]; then
        return 1
    fi
    echo "SIGTERM, SIGHUP and SIGINT wrote the unsaved text to its emergency copy; nothing when unmodified."
}

underXvfb "$@"
