#!/usr/bin/env bash
# The real program under Xvfb with Qt's GTK platform theme, as on a GNOME or
# Xfce desktop: a file opened and the text saved under another name through
# the file dialogs leave the home folder as it was, apart from the file saved
# (no recently-used.xbel, no folders of GTK's own).
#   gtk_theme_no_trace.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
theme=$(find /usr/lib/*/qt6/plugins/platformthemes -name 'libqgtk3.so' 2>/dev/null | head -n 1)
if [ -z "$theme" ]; then
    echo "FAIL: Qt's GTK platform theme is not installed (qt6-gtk-platformtheme)" >&2
    exit 1
fi

inside() {
    work=$(mktemp -d)
    pid=
    trap 'stopProgram; rm -rf "$work"' EXIT
    failures=0
    fail() { echo "FAIL ($desktop): $*" >&2; failures=$((failures + 1)); }
    # The dialog on screen besides the main window; no window manager here
    # gives it the keyboard.
    focusDialog() {
        waitFor '[ "$(shown)" -ge 2 ]'
        local w
        for w in $(xdotool search --onlyvisible --pid "$pid"); do
            [ "$(xdotool getwindowname "$w")" = "Tavrinel 1.01" ] || xdotool windowfocus --sync "$w"
        done
        sleep 0.3
    }
    menu() {
        xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
        xdotool key alt
        xdotool key Down
        waitFor '[ "$(shown)" -ge 2 ]'
        sleep 0.2
        xdotool key "$1"
    }
    for desktop in GNOME XFCE; do
        home=$work/home-$desktop
        mkdir -p "$home" "$work/files" "$work/run-$desktop"
        chmod 700 "$work/run-$desktop"
        printf 'Dear friend\r\n' >"$work/files/letter.txt"
        # The desktop's own places stay where a session has them: the home's
        # defaults, the runtime folder outside it.
        env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u QT_QPA_PLATFORMTHEME \
            HOME="$home" XDG_RUNTIME_DIR="$work/run-$desktop" XDG_CURRENT_DESKTOP="$desktop" \
            QT_QPA_PLATFORM=xcb "$program" >"$work/output" 2>&1 &
        pid=$!
        waitFor 'mapped "Tavrinel 1.01"'
        grep -q 'libgtk-3' "/proc/$pid/maps" || fail "the GTK platform theme was not loaded"

        menu o
        focusDialog
        xdotool type --delay 10 "$work/files/letter.txt"
        xdotool key Return
        waitFor '[ "$(shown)" -eq 1 ]'
        xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
        xdotool type x
        menu a
        focusDialog
        xdotool key ctrl+a
        xdotool type --delay 10 "$home/saved.txt"
        xdotool key Return
        waitFor '[ -s "$home/saved.txt" ] && [ "$(shown)" -eq 1 ]'
        [ "$(cat "$home/saved.txt")" = $'xDear friend\r' ] || fail "saved.txt holds $(od -c "$home/saved.txt")"

        # Quit, and the contact window's Ok: the program ends by itself.
        menu q
        waitFor 'mapped "Contact"'
        xdotool search --name '^Contact$' windowfocus --sync
        xdotool key Return
        waitFor '! kill -0 $pid 2>/dev/null'
        wait "$pid" || fail "the program ended with status $?"
        pid=

        left=$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')
        [ "$left" = "./saved.txt " ] || fail "the home folder holds: $left"
        [ ! -s "$work/output" ] || fail "the program printed: $(cat "$work/output")"
        [ "$failures" -ne 0 ] || echo "ok ($desktop): the home holds the saved file alone"
    done
    return "$failures"
}

# A session bus, as every desktop session has: without it GTK would start one
# and leave its address in the home. The session has a runtime folder of its
# own, as a login gives it: without one the accessibility bus that GTK asks
# for puts its socket in the caller's ~/.cache/at-spi, where every other
# session of the same user (another test's, a packaging test's) puts its own
# over it, and the program's call to it finds no one to reply.
if [ "${1:-}" = --inside ]; then
    underXvfb "$@"
else
    session=$(mktemp -d)
    chmod 700 "$session"
    trap 'rm -rf "$session"' EXIT
    XDG_RUNTIME_DIR=$session dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside "$1"
fi
