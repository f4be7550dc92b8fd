#!/usr/bin/env bash
# The real program under Xvfb, started outside any memory group of the
# test's and then moved into a cgroup v1 memory group smaller than a file,
# its process number written into the group's tasks as a session manager
# writes it. File > Open of that file through the real dialog must open it
# (mapped: the room cannot hold it, so not "Out of memory.", and not killed),
# take keys at its start and end, and Save as must write it byte for byte;
# the file then cut short by another program under the text, SIGTERM must
# leave an emergency copy of the text as it reads, zeros where it was lost.
#   x_mapped_group.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
. "$(dirname "$0")/../support/memory_group.sh"

limit=$((384 * MiB))
textBytes=1000000000

skipUnderSanitizers
needTools xdotool xwininfo xvfb-run cmp

inside() {
    tag="v1, moved in after start"
    workInV1Group 3 || return $?
    # Numbered lines, each different, CR LF, the last one ended too: the
    # text opened is the file.
    awk -v n=$((textBytes / 100)) 'BEGIN { for (i = 0; i < n; i++)
        printf "%010d a line of a text larger than the memory group the program was moved into, opened mapped\r\n", i }' \
        >"$work/text.txt"

    launch /dev/null
    enter leader
    focusMain
    echo "note: the program is in $group ($((limit / MiB)) MiB), using $(used) bytes there"

    open "$work/text.txt"
    answered "Open of $textBytes bytes" 100
    alive "Open" || return 1
    [ "$refused" = 0 ] || fail "$tag: Open of $textBytes bytes in $((limit / MiB)) MiB was refused"
    grep -q " $work/text.txt\$" "/proc/$pid/maps" ||
        fail "$tag: the file is not mapped: $(grep -c . "/proc/$pid/maps") mappings"

    typeAtStart "first "
    xdotool key ctrl+End
    xdotool type --delay 10 "last"
    sleep 0.5
    answered "the keys" 20
    alive "the keys" || return 1
    [ "$refused" = 0 ] || fail "$tag: a key was refused"

    saveAs "$work/saved.txt" <(printf 'first '; cat "$work/text.txt"; printf last) \
        "the keys at the start and the end"
    alive "Save as" || return 1
    echo "note: the group used $(cat "$group/memory.max_usage_in_bytes") bytes at most"

    # A key at the start; then another program cuts the file short under the
    # text, and the run is ended before the lost part was read: the
    # emergency copy, beside the name saved last, holds the text as it
    # reads, zeros where the file was lost.
    xdotool key ctrl+Home z
    sleep 0.5
    local kept=$((textBytes / 2 + 123)) copy=$work/saved.txt.save code=0
    truncate -s "$kept" "$work/text.txt"
    kill -TERM "$pid"
    timeout 120 tail --pid="$pid" -f /dev/null || true
    wait "$pid" || code=$?
    pid=
    [ "$(ooms)" -eq 0 ] || fail "$tag: SIGTERM: the OOM killer ended $(ooms) processes"
    if [ ! -f "$copy" ]; then
        fail "$tag: SIGTERM (status $code) with the file cut short: no emergency copy"
    elif ! cmp -s "$copy" <(printf 'zfirst '; head -c "$kept" "$work/text.txt"
        head -c $((textBytes - kept)) /dev/zero; printf last); then
        fail "$tag: the emergency copy is not the text as it reads ($(stat -c %s "$copy") bytes)"
    else
        echo "ok: $tag: SIGTERM with the file cut short: the emergency copy holds the text," \
            "zeros where the file was lost"
    fi
    printedBy
    [ "$failures" -eq 0 ] || return 1
    echo "Moved into a memory group of $((limit / MiB)) MiB after start, the program opened" \
        "a file of $textBytes bytes mapped, took keys at its start and end, saved it" \
        "byte for byte, and kept it in its emergency copy when the file was cut short."
}

underXvfb "$@"
