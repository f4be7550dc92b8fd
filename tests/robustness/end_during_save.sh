#!/usr/bin/env bash
# The real program under Xvfb, its run ended at the first progress report of
# a save of a large file: SIGTERM on the in-place road (a file with two
# names) and on the rename road, and the X server killed on the in-place
# road. Each time the file is whole afterwards, exactly its old bytes or
# exactly the new ones, none of the save's own files is left (no temporary,
# no copy of the old bytes), and the unsaved text is in its emergency copy.
#   end_during_save.sh PROGRAM [MEGABYTES]
set -euo pipefail
program=$1
megabytes=${2:-256}
. "$(dirname "$0")/../support/xsession.sh"
work=$(mktemp -d)
xserver= pid=
cleanUp() {
    for p in "$pid" "$xserver"; do
        if [ -n "$p" ]; then kill -9 "$p" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}
trap cleanUp EXIT

# The old file, the new text, its copy and the emergency copy, on the disk
# the test runs on.
need=$((megabytes * 5 + 64))
free=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if [ "$free" -lt "$need" ]; then
    echo "skipped: $need MB of disk needed in $work, $free free"
    exit 77
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# An X server of the script's own, which it may kill.
startX() {
    : >"$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
    xserver=$!
    waitFor '[ -s "$work/display" ]' 200 || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
    export DISPLAY=:$(head -1 "$work/display")
}

mkdir "$work/docs"
# Lines ending CR LF, so that the text is the file's bytes as they are.
head -c $((megabytes * 1024 * 1024)) \
    < <(yes 'a line of the large file, which the save writes over in place or anew' | sed 's/$/\r/') \
    >"$work/old"
printf '\r\n' >>"$work/old"
# The text after the letter typed at its start.
{ printf 'N'; cat "$work/old"; } >"$work/new"

# firstSliceWritten ROAD: waits for the save's first slice, after which it
# makes its first report: the file's first byte new on the in-place road, a
# temporary file with bytes in it on the rename road.
firstSliceWritten() {
    local tries
    for tries in $(seq 12000); do
        if [ "$1" = inplace ]; then
            [ "$(head -c 1 "$work/docs/doc.txt")" = N ] && return 0
        else
            find "$work/docs" -name '.doc.txt.tavrinel-*' -size +0 | grep -q . && return 0
        fi
        sleep 0.005
    done
    return 1
}

# endAtFirstReport WHAT ROAD HOW: opens a fresh copy of the old file (with a
# second name for the in-place road), types a letter, saves with File > Save and,
# once the first slice is written, ends the run by HOW (TERM or display).
endAtFirstReport() {
    what=$1
    rm -rf "$work/docs" "$work/home"
    mkdir -p "$work/docs" "$work/home/.cache"
    cp "$work/old" "$work/docs/doc.txt"
    if [ "$2" = inplace ]; then ln "$work/docs/doc.txt" "$work/docs/second name.txt"; fi
    startX
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
        XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$program" "$work/docs/doc.txt" \
        >"$work/output" 2>&1 &
    pid=$!
    findMainWindow
    # Keys typed while the file is still read would go to its progress window.
    # A large file is mapped, not read: then its mapping is there.
    local size
    size=$(stat -c %s "$work/old")
    waitFor '[ "$(awk "/^rchar/ { print \$2 }" /proc/$pid/io)" -ge "$size" ] ||
        grep -q "/docs/doc.txt" /proc/$pid/maps' 600
    sleep 0.3
    waitFor '! mapped "Opening the file..."' 600
    xdotool mousemove $((x + 100)) $((y + 100)) click 1
    sleep 0.2
    xdotool key ctrl+Home
    xdotool type --delay 20 "N"
    sleep 0.3
    # File > Save.
    xdotool mousemove $((x + 18)) $((y + 8)) click 1
    waitFor '[ "$(shown)" -ge 2 ]' 150
    sleep 0.2
    xdotool key Down Down Down Return
    if ! firstSliceWritten "$2"; then
        fail "$what: the save never began"
        kill -9 "$pid" "$xserver" 2>/dev/null || true
        pid= xserver=
        return
    fi
    local ending
    ending=$(date +%s.%N)
    if [ "$3" = TERM ]; then
        kill -TERM "$pid"
    else
        kill -9 "$xserver"
        wait "$xserver" 2>/dev/null || true
    fi
    if ! waitFor '! kill -0 $pid 2>/dev/null' 1200; then
        fail "$what: the program did not end"
        kill -9 "$pid" "$xserver" 2>/dev/null || true
        pid= xserver=
        return
    fi
    wait "$pid" 2>/dev/null || true
    pid=
    echo "$what: ended $(awk -v from="$ending" -v to="$(date +%s.%N)" 'BEGIN { printf "%.2f", to - from }') s after it was told"
    if [ -n "$xserver" ]; then kill "$xserver" 2>/dev/null || true; wait "$xserver" 2>/dev/null || true; fi
    xserver=

    # Old or new, and an emergency copy of the text whenever it is not saved.
    local copy="$work/docs/doc.txt.save"
    if cmp -s "$work/old" "$work/docs/doc.txt"; then
        echo "$what: the file holds its old bytes"
        [ -f "$copy" ] || fail "$what: the text is unsaved and has no emergency copy (said: $(head -c 300 "$work/output"))"
    elif cmp -s "$work/new" "$work/docs/doc.txt"; then
        echo "$what: the file holds the new bytes"
    else
        fail "$what: the file is torn: $(cmp "$work/old" "$work/docs/doc.txt" 2>&1 | head -1)"
    fi
    if [ -f "$copy" ] && ! cmp -s "$work/new" "$copy"; then
        fail "$what: the emergency copy is not the text"
    fi
    local left
    left=$(cd "$work/docs" && ls -A | grep -vxF -e doc.txt -e doc.txt.save -e 'second name.txt' || true)
    [ -z "$left" ] || fail "$what: left $left"
    left=$(find "$work/home/.cache" -type f)
    [ -z "$left" ] || fail "$what: left $left"
    if [ "$2" = inplace ] && [ "$(stat -c %i "$work/docs/doc.txt")" != "$(stat -c %i "$work/docs/second name.txt")" ]; then
        fail "$what: the two names are two files"
    fi
}

endAtFirstReport "SIGTERM, in place" inplace TERM
endAtFirstReport "SIGTERM, rename" rename TERM
endAtFirstReport "the X server's end, in place" inplace display

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "Ended at the first progress report of a save, the file was whole and nothing of the save's own was left."
