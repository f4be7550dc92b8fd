#!/usr/bin/env bash
# The real program under Xvfb in a cgroup v1 memory group of 512 MiB with a
# text of a gigabyte, twice the group: Text > Encrypt makes a message of two
# gigabytes and Text > Decrypt the text again, each through a scratch file of
# its own; the program must keep running, show no box, and Save as must
# write the text back byte for byte; then, the text changed by a key, the
# emergency copy of a run ended by SIGTERM must hold it too. No scratch file
# is left anywhere. A few GB on the disk, a few minutes.
#   x_large_coding.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
. "$(dirname "$0")/../support/memory_group.sh"

limit=$((512 * MiB))
textBytes=1000000000

skipUnderSanitizers
needTools xdotool xwininfo xvfb-run

# The CPU the program used, in ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

# quiet TENTHS: the program's windows are down to the main one (the progress
# window gone) and it used no CPU for a second; false after TENTHS.
quiet() {
    local last=-1 still=0 now
    for _ in $(seq "$1"); do
        kill -0 "$pid" 2>/dev/null || return 1
        now=$(ticks)
        if [ "$now" = "$last" ] && [ "$(shown)" -eq 1 ]; then
            still=$((still + 1))
            [ "$still" -lt 10 ] || return 0
        else
            still=0
        fi
        last=$now
        sleep 0.1
    done
    return 1
}

# menu KEYS...: Alt alone, Down opens File; then the keys.
menu() {
    focusMain
    xdotool key alt
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key "$@"
}

# code WHAT KEYS...: the password typed into its field, then the item.
code() {
    local what=$1
    shift
    xdotool mousemove $((x + 150)) $((y + height - 15)) click 1
    sleep 0.2
    xdotool type --delay 20 pw
    sleep 0.2
    local began
    began=$(date +%s.%N)
    menu "$@"
    sleep 1
    quiet 3000 || fail "$what did not end in five minutes"
    # The second of quiet that ended the wait is not the command's.
    echo "note: $what took $(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a - 1 }') s"
    alive "$what" nobox
}

# saveAs NAME WHAT: Ctrl+Shift+S, the name typed into the dialog; the file
# must then hold exactly the text.
saveAs() {
    focusMain
    xdotool key ctrl+shift+s
    nameSaved "$1"
    quiet 3000 || fail "$2: Save as did not end in five minutes"
    alive "$2: Save as" nobox || return 0
    if ! cmp -s "$1" "$work/text.txt"; then
        fail "$2: the save differs: $(cmp "$1" "$work/text.txt" 2>&1 | head -c 300)"
    else
        echo "ok: $2: saved byte for byte ($(stat -c %s "$1") bytes)"
    fi
}

inside() {
    workInV1Group 6 || return $?
    # Numbered lines, each different, CR LF; the last one ended too, so that
    # the text opened is the file.
    awk -v n=$((textBytes / 100)) 'BEGIN { for (i = 0; i < n; i++)
        printf "%010d a line of the text twice as large as its memory group, encrypted and decrypted ........\r\n", i }' \
        >"$work/text.txt"
    # TMPDIR is the work folder: whatever could be left there is seen.
    TMPDIR="$work" launch "$group/cgroup.procs" "$work/text.txt"
    quiet 3000 || fail "the open did not end"
    if alive "open" nobox; then
        code "Encrypt" Right Right Return
    fi
    if [ -n "$pid" ] && alive "Encrypt" nobox; then
        code "Decrypt" Right Right Down Return
    fi
    if [ -n "$pid" ] && alive "Decrypt" nobox; then
        saveAs "$work/saved.txt" "Encrypt then Decrypt"
        rm -f "$work/saved.txt"
    fi
    if [ -n "$pid" ] && alive "the save" nobox; then
        # A key and its Backspace: the same text, marked unsaved.
        xdotool mousemove $((x + 100)) $((y + 100)) click 1
        sleep 0.2
        xdotool key ctrl+Home z BackSpace
        sleep 0.5
        kill -TERM "$pid"
        local code=0
        timeout 300 tail --pid="$pid" -f /dev/null || true
        wait "$pid" || code=$?
        pid=
        # Beside the file the text was last saved as.
        if ! cmp -s "$work/saved.txt.save" "$work/text.txt"; then
            fail "the emergency copy differs (status $code): $(cmp "$work/saved.txt.save" \
                "$work/text.txt" 2>&1 | head -c 300)"
        else
            echo "ok: the emergency copy holds the text byte for byte"
        fi
    fi
    stopProgram
    local left
    left=$(find "$work" -mindepth 1 -maxdepth 1 ! -name text.txt ! -name saved.txt.save \
        ! -name home ! -name output ! -name no-bus | head)
    [ -z "$left" ] || fail "left behind: $left"
    printedBy
    [ "$failures" -eq 0 ] || return 1
    echo "A text of $textBytes bytes in a memory group of $((limit / MiB)) MiB: Encrypt and" \
        "Decrypt went through, the program ran on, Save as and the emergency copy were exact."
}

underXvfb "$@"
