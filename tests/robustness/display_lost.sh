#!/usr/bin/env bash
# The real program loses its display server while a text is unsaved: the X
# server it runs on is killed, and the Wayland compositor (weston, itself on
# an X server of the test's own, for the keys) is killed. Each time the
# program writes the exact bytes to its emergency copy (beside the file, or
# in the home folder; mode 0600), names it in a line on standard error and
# ends with a non-zero status; with nothing modified it writes nothing.
#   display_lost.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
work=$(mktemp -d)
xserver= compositor= pid=
cleanUp() {
    for p in "$pid" "$compositor" "$xserver"; do
        if [ -n "$p" ]; then kill -9 "$p" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}
trap cleanUp EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# startX: an X server of the script's own, which it may kill.
startX() {
    : >"$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
    xserver=$!
    waitFor '[ -s "$work/display" ]' 200 || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
    export DISPLAY=:$(head -1 "$work/display")
}

# endWithDisplay PID: kills a display server and waits for the program's end.
endWithDisplay() {
    kill -9 "$1"
    wait "$1" 2>/dev/null || true
    waitFor '! kill -0 $pid 2>/dev/null' 150 || return 1
    code=0
    wait "$pid" || code=$?
    pid=
    [ "$code" -ne 0 ] || fail "$what: ended with status 0"
}

# expectCopy FILE BYTES: the copy holds exactly BYTES (printf format), mode
# 0600, and standard error named it.
expectCopy() {
    if [ ! -f "$1" ]; then
        fail "$what: no copy at $1 (stderr: $(cat "$work/output"))"
        return
    fi
    printf "$2" >"$work/expected"
    cmp -s "$work/expected" "$1" || fail "$what: $1 holds $(od -c "$1" | head -3)"
    [ "$(stat -c %a "$1")" = 600 ] || fail "$what: $1 has mode $(stat -c %a "$1")"
    grep -qxF "The unsaved text was written to $1" "$work/output" ||
        fail "$what: standard error did not name the copy: $(cat "$work/output")"
}

expectNoCopy() {
    local left
    left=$(find "$work/home" "$work/docs" -name '*.save*')
    [ -z "$left" ] || fail "$what: left $left"
    ! grep -q "unsaved text" "$work/output" || fail "$what: said $(cat "$work/output")"
}

# run PLATFORM: the program, with a fresh home, on the platform.
run() {
    rm -rf "$work/home"
    mkdir -p "$work/home"
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=$1 \
        "$program" >"$work/output" 2>&1 &
    pid=$!
}

set -m # not started with SIGINT ignored, as a background job would be

# --- X11: the X server goes away.
typeUnderX() {
    xdotool mousemove $((x + 100)) $((y + 100)) click 1
    sleep 0.2
    xdotool key ctrl+Home
    xdotool type --delay 10 "typed"
    xdotool key Return
    sleep 0.5
}

mkdir -p "$work/docs"
what="X server killed, no file"
startX
run xcb
findMainWindow
typeUnderX
endWithDisplay "$xserver"
xserver=
expectCopy "$work/home/tavrinel.save" 'typed\r\n'

what="X server killed, a file"
printf 'old\r\n' >"$work/docs/doc.txt"
startX
run xcb
findMainWindow
openThroughDialog "$work/docs/doc.txt"
typeUnderX
endWithDisplay "$xserver"
xserver=
expectCopy "$work/docs/doc.txt.save" 'typed\r\nold\r\n'
rm "$work/docs/doc.txt.save"

what="X server killed, nothing modified"
startX
run xcb
findMainWindow
openThroughDialog "$work/docs/doc.txt"
endWithDisplay "$xserver"
xserver=
expectNoCopy

# --- Wayland: the compositor goes away.
plugin=$(find /usr/lib -path '*/qt6/plugins/platforms/libqwayland-generic.so' 2>/dev/null | head -1)
if ! command -v weston >/dev/null || [ -z "$plugin" ]; then
    echo "skipped the Wayland part: weston or Qt's Wayland plugin (qt6-wayland) is not installed"
else
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # startWeston: a compositor in a window of an X server of its own, whose
    # keys and clicks it passes on; kiosk-shell gives the program its whole
    # output and the keyboard. A socket of its own each time: a killed
    # compositor leaves its socket behind.
    startWeston() {
        startX
        export WAYLAND_DISPLAY="wayland-tavrinel-$$-$1"
        weston --backend=x11-backend.so --shell=kiosk-shell.so --socket="$WAYLAND_DISPLAY" \
            --width=800 --height=600 --idle-time=0 >"$work/weston.log" 2>&1 &
        compositor=$!
        if ! waitFor '[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]' 100; then
            echo "weston did not start: $(tail -5 "$work/weston.log")" >&2
            exit 1
        fi
    }
    typeUnderWeston() {
        sleep 2 # the window has no X name to wait for
        xdotool search --name 'Weston Compositor' windowfocus --sync 2>/dev/null || true
        xdotool mousemove 400 300 click 1
        sleep 0.3
        xdotool type --delay 20 "typed"
        xdotool key Return
        sleep 0.5
    }
    for case in modified unmodified; do
        startWeston "$case"
        run wayland
        if [ "$case" = modified ]; then
            what="compositor killed"
            typeUnderWeston
        else
            what="compositor killed, nothing modified"
            sleep 2
        fi
        endWithDisplay "$compositor"
        compositor=
        if [ "$case" = modified ]; then
            expectCopy "$work/home/tavrinel.save" 'typed\r\n'
        else
            expectNoCopy
        fi
        kill "$xserver" 2>/dev/null || true
        wait "$xserver" 2>/dev/null || true
        xserver=
    done
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "A lost X server and a lost Wayland compositor left the unsaved text in its emergency copy, named on standard error."
