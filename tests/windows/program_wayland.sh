#!/usr/bin/env bash
# The real program on Wayland (qt6-wayland) under weston: its window comes up,
# takes typed text, trades text with other Wayland programs through the
# clipboard both ways (wl-copy, wl-paste), and Quit shows the contact window,
# whose Ok ends the program with status 0.
# Weston runs on its X11 back end inside Xvfb: its headless back end has no
# input device a test could type on (weston's test protocol is not in
# Debian's package), while on the X11 back end the keys and clicks that
# xdotool gives Xvfb reach the program as Wayland keyboard and pointer events.
# Skips (77), saying why in one line, where weston cannot run.
#   program_wayland.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
for tool in weston wl-copy wl-paste xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL: this test needs $tool" >&2; exit 1; }
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "FAIL: Qt's Wayland platform plugin is not installed (qt6-wayland)" >&2; exit 1; }

inside() {
    work=$(mktemp -d)
    chmod 700 "$work"
    pid=
    weston=
    trap 'stopProgram; [ -z "$weston" ] || kill "$weston" 2>/dev/null; rm -rf "$work"' EXIT
    export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-tavrinel-test
    # The kiosk shell shows each window over the whole output, so that a click
    # at its middle is in the text area wherever a desktop would have put it.
    weston --backend=x11-backend.so --shell=kiosk-shell.so --use-pixman --socket="$WAYLAND_DISPLAY" \
        --width=800 --height=600 --idle-time=0 >"$work/weston.log" 2>&1 &
    weston=$!
    if ! waitFor '[ -S "$work/$WAYLAND_DISPLAY" ] || ! kill -0 $weston 2>/dev/null' 100 2>/dev/null ||
        [ ! -S "$work/$WAYLAND_DISPLAY" ]; then
        echo "SKIP: weston cannot run here: $(grep -v '^$' "$work/weston.log" | tail -n 1)" >&2
        exit 77
    fi
    failures=0
    fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
    # The whole text, copied in the program and read as another Wayland
    # program reads it.
    memoText() {
        printf 'nothing copied' | wl-copy
        click
        xdotool key ctrl+a ctrl+c
        waitFor '[ "$(wl-paste -n 2>/dev/null)" != "nothing copied" ]' 50 || true
        wl-paste -n
    }
    # A click into the text area gives the program the keyboard back: wl-copy
    # and wl-paste take it for a moment.
    click() {
        xdotool mousemove 400 300 click 1
        sleep 0.3
    }

    # No X display for the program: it must be Wayland or nothing. In a
    # sanitizer build the leak check is off for this run: Qt's Wayland plugin
    # leaves its display's objects and the clipboard's data behind at exit,
    # partly from its own unloaded code, where no suppression can name it. The
    # program's own memory is checked by every run under X and offscreen.
    leaks=()
    [ -z "${ASAN_OPTIONS:-}" ] || leaks=(ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0")
    env -u DISPLAY "${leaks[@]}" HOME="$work" QT_QPA_PLATFORM=wayland "$program" >"$work/output" 2>&1 &
    pid=$!
    waitFor 'grep -q "Tavrinel 1.01" <(xdotool search --name "Weston Compositor" getwindowname 2>/dev/null) ||
        [ -n "$(find /proc/$pid/fd -lname "socket:*" 2>/dev/null)" ]'
    sleep 1
    kill -0 "$pid" 2>/dev/null || { cat "$work/output" >&2; fail "the program did not come up"; return 1; }
    grep -q libqwayland "/proc/$pid/maps" || fail "the program is not on Qt's Wayland platform"
    xdotool search --name "Weston Compositor" windowfocus --sync 2>/dev/null || true

    click
    xdotool type --delay 30 'typed on Wayland'
    got=$(memoText)
    [ "$got" = "typed on Wayland" ] || fail "typed text, copied out: $(printf %q "$got")"

    printf 'from\nwl-copy' | wl-copy
    click
    xdotool key ctrl+End ctrl+v
    sleep 0.3
    got=$(memoText)
    [ "$got" = $'typed on Waylandfrom\nwl-copy' ] || fail "after a paste of wl-copy's text: $(printf %q "$got")"
    [ "$failures" -ne 0 ] || echo "ok: typed text and the clipboard both ways"

    # Quit asks about the unsaved text; No, then the contact window's Ok.
    click
    xdotool key alt
    xdotool key Down
    sleep 0.5
    xdotool key q
    sleep 1
    xdotool key alt+n
    sleep 1
    xdotool key Return
    waitFor '! kill -0 $pid 2>/dev/null' 50 || fail "the program did not end after Quit and Ok"
    status=0
    wait "$pid" || status=$?
    pid=
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    # Mesa's words come on the program's output too, where the machine has no
    # graphics device (/dev/dri) for Qt's EGL: libEGL's warnings, its driver
    # loader's, zink's failed vkCreateInstance. They are the graphics
    # stack's, said and shown apart; any other line is the program's own.
    mesa='^(libEGL (warning|error|info|debug)|MESA|glx: |ZINK|DRI[23]?[: ]|amdgpu|radv|failed to load driver)'
    if grep -q -E "$mesa" "$work/output"; then
        echo "note: Mesa said (not the program): $(grep -E "$mesa" "$work/output" | sort -u | tr '\n' ' ')"
    fi
    own=$(grep -v -E "$mesa" "$work/output" || true)
    [ -z "$own" ] || fail "the program printed: $own"
    [ "$failures" -ne 0 ] || echo "ok: Quit showed the contact window, whose Ok ended the program"
    return "$failures"
}

underXvfb "$@"
