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
