#!/usr/bin/env bash
# The real program under Xvfb, started outside any memory group of the
# test's and then moved into a cgroup v1 memory group smaller than a file,
# its process number written into the group's tasks as a session manager
# writes it. File > Open of that file through the real dialog must open it
# (mapped: the room cannot hold it, so not "Out of memory.", and not killed),
# take keys at its start and end, and Save as must write it byte for byte.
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
    stop
    printedBy
    [ "$failures" -eq 0 ] || return 1
    echo "Moved into a memory group of $((limit / MiB)) MiB after start, the program opened" \
        "a file of $textBytes bytes mapped, took keys at its start and end and saved it" \
        "byte for byte."
}

underXvfb "$@"
