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
    # After MARK, a popup (a menu) was configured and not dismissed since.
    popupOpen() {
        tail -n +"$(($1 + 1))" "$work/output" | awk '
            /\] xdg_popup@[0-9]+\.configure\(/ { open = 1 }
            /\] xdg_popup@[0-9]+\.popup_done\(/ { open = 0 }
            END { exit !open }'
    }
    # After MARK, a new window (xdg_toplevel) was made, configured, and then
    # given the keyboard: the enter names its own surface. The main window
    # is configured and entered again at every click, so any window's would
    # not do.
    windowFocused() {
        tail -n +"$(($1 + 1))" "$work/output" | awk '
            / -> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ {
                match($0, /xdg_surface@[0-9]+, wl_surface@[0-9]+/)
                split(substr($0, RSTART, RLENGTH), ids, ", ")
                surface[ids[1]] = ids[2]
            }
            / -> xdg_surface@[0-9]+\.get_toplevel\(/ {
                match($0, /xdg_surface@[0-9]+/)
                wanted = surface[substr($0, RSTART, RLENGTH)]
                match($0, /xdg_toplevel@[0-9]+/)
                toplevel = substr($0, RSTART, RLENGTH)
                configured = 0
            }
            toplevel != "" && index($0, "] " toplevel ".configure(") { configured = 1 }
            configured && /\] wl_keyboard@[0-9]+\.enter\(/ && index($0, " " wanted ",") { found = 1 }
            END { exit !found }'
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
    # The windows are the compositor's, out of xdotool's sight: the client
    # side of the protocol (WAYLAND_DEBUG) tells when one is there.
    env -u DISPLAY "${leaks[@]}" HOME="$work" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
        "$program" >"$work/output" 2>&1 &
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
    # Each key waits for what it is meant for: the menu's popup, and each
    # new window once the compositor gave it the keyboard. A key sent to a
    # window not yet there is lost, and Return then answered the question.
    # Down is held until the menu is up: weston dismisses a popup whose grab
    # comes in after the key that opened it was let go, as it does from a
    # program slowed by a loaded machine.
    click
    mark=$(wc -l <"$work/output")
    xdotool key alt
    xdotool keydown Down
    waitFor 'popupOpen "$mark"' 100 || fail "Quit's menu did not open"
    xdotool keyup Down
    mark=$(wc -l <"$work/output")
    xdotool key q
    waitFor 'windowFocused "$mark"' 100 || fail "Quit did not ask about the unsaved text"
    mark=$(wc -l <"$work/output")
    xdotool key alt+n
    waitFor 'windowFocused "$mark"' 100 || fail "No did not show the contact window"
    xdotool key Return
    # A program still running is ended here, so that the failure is told
    # instead of the test waiting for it until its time is up. SIGKILL: one
    # seen stuck at exit, in Qt's teardown of the Wayland display waiting
    # for its event thread, answers no SIGTERM.
    if waitFor '! kill -0 $pid 2>/dev/null' 100; then
        status=0
        wait "$pid" || status=$?
        [ "$status" -eq 0 ] || fail "the program ended with status $status"
    else
        fail "the program did not end after Quit and Ok"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    pid=
    # Mesa's words come on the program's output too, where the machine has no
    # graphics device (/dev/dri) for Qt's EGL: libEGL's warnings, its driver
    # loader's, zink's failed vkCreateInstance. They are the graphics
    # stack's, said and shown apart; any other line is the program's own.
    mesa='^(libEGL (warning|error|info|debug)|MESA|glx: |ZINK|DRI[23]?[: ]|amdgpu|radv|failed to load driver)'
    if grep -q -E "$mesa" "$work/output"; then
        echo "note: Mesa said (not the program): $(grep -E "$mesa" "$work/output" | sort -u | tr '\n' ' ')"
    fi
    # The protocol's trace asked for above is the test's, not the program's.
    trace='^\[ *[0-9]+\.[0-9]+\] '
    own=$(grep -v -E "$mesa" "$work/output" | grep -v -E "$trace" || true)
    [ -z "$own" ] || fail "the program printed: $own"
    [ "$failures" -ne 0 ] || echo "ok: Quit showed the contact window, whose Ok ended the program"
    return "$failures"
}

underXvfb "$@"
