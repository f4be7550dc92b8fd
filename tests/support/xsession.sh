# Shell helpers for the scripts that drive the real program under Xvfb.
# Sourced; the caller sets $pid to the program's process when it has one.

# waitFor CONDITION [TENTHS]: evaluates CONDITION every tenth of a second
# until it holds, 10 s by default; says what it waited for when it never does.
waitFor() {
    local tries=${2:-100}
    for _ in $(seq "$tries"); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2
    return 1
}

# mapped TITLE: a window of that title is on screen.
mapped() { xwininfo -name "$1" 2>/dev/null | grep -q 'IsViewable'; }

# shown: how many of the program's windows are on screen.
shown() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }

# stopProgram: ends the program this script started, and only it.
# Waits for the main window and notes where it stands (x, y), focused.
findMainWindow() {
    waitFor 'mapped "Tavrinel 1.01"' 150
    local info
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync 2>/dev/null || true
}

# File > Open of NAME, typed into the dialog's name field (findMainWindow
# first).
openThroughDialog() {
    xdotool mousemove $((x + 18)) $((y + 8)) click 1
    waitFor '[ "$(shown)" -ge 2 ]' 150
    sleep 0.2
    xdotool key Down Down Return
    waitFor 'mapped Open' 150
    xdotool search --name '^Open$' windowfocus --sync 2>/dev/null || true
    sleep 0.3
    xdotool type --delay 5 "$1"
    xdotool key Return
    waitFor '! mapped Open' 150
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync 2>/dev/null || true
    sleep 0.3
}

stopProgram() {
    if [ -n "${pid:-}" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}

# underXvfb ARGS...: the script's entry. Run as is, it starts itself again
# under a private Xvfb display; there, with --inside first, it sets $program
# and calls the script's `inside` function.
underXvfb() {
    if [ "${1:-}" = --inside ]; then
        program=$2
        inside
    else
        exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside "$1"
    fi
}
