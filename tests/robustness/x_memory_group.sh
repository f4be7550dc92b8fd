#!/usr/bin/env bash
# The real program under Xvfb in a memory control group of its own (cgroup v2
# and v1's memory controller, each where the machine offers it), where running
# short ends in the kernel's OOM killer unless the program saw it coming:
# Copy and then Cut of a text that fits once but not three times, and Paste
# of another program's clipboard larger than the room (Ctrl+V, Edit > Paste,
# and the middle button's primary selection). Each time the program must
# still run, show "Out of memory." at most, and save byte for byte what the
# user had.
# The same with the program moved into the group after it started, as a
# desktop session moves what it launches into a scope of its own (v2 takes
# the process, v1 each of its threads, as cgclassify does); there also an
# Open of a file three times the limit, and one long wrapped line with a
# mebibyte of room left above what the group uses: a click, a key, a drag,
# scrolling, Save and the emergency copy of a run ended by SIGTERM.
#   x_memory_group.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"
. "$(dirname "$0")/../support/memory_group.sh"

limit=$((400 * MiB))
largeBytes=$((150 * MiB)) # fits once, not with the clipboard's copies
clipBytes=$((300 * MiB))  # another program's text: larger than the room, moved or not
fitBytes=$((20 * MiB))    # one that fits, sent in pieces all the same
# Moved after start: as seen with systemd-run --scope and cgclassify.
movedCopyLimit=$((350 * MiB))
movedPasteLimit=$((300 * MiB))
hugeLimit=$((1024 * MiB))
hugeBytes=$((3 * 1024 * MiB)) # sparse: a few bytes on the disk
lineBytes=79000000            # one wrapped line

skipUnderSanitizers
needTools xclip xdotool xwininfo xvfb-run

# --- the program -------------------------------------------------------------

# start [moved]: the program, entering the group before it allocates
# anything; or, with "moved", started outside it and moved in once its
# window is up (enter).
start() {
    local procs=$group/cgroup.procs
    [ "${1:-}" != moved ] || procs=/dev/null
    launch "$procs"
    [ "${1:-}" != moved ] || enter
    inGroup
    focusMain
}

# save WANTED WHAT: File > Save of the file opened; it must then hold
# exactly the bytes of the file WANTED.
stampOf() { stat -c '%y %i %s' "$1"; }
save() {
    local before wanted=$1
    before=$(stampOf "$openedFile")
    xdotool key alt
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key s
    if ! waitFor '[ "$(stampOf "$openedFile")" != "$before" ] || [ -n "$(boxes)" ]' 600; then
        fail "$tag: $2: Save wrote nothing"
    elif [ -n "$(boxes)" ]; then
        answered "$2: Save" 1
        fail "$tag: $2: Save showed a box"
    elif ! waitFor 'cmp -s "$openedFile" "$wanted" || [ -n "$(boxes)" ]' 1200; then
        # With little room the file cache is written back a slice at a time.
        fail "$tag: $2: the save differs: $(cmp "$openedFile" "$1" 2>&1 | head -c 300)"
    elif [ -n "$(boxes)" ]; then
        answered "$2: Save" 1
        fail "$tag: $2: Save showed a box"
    else
        echo "ok: $tag: $2: saved byte for byte ($(stat -c %s "$openedFile") bytes)"
    fi
    focusMain
}

# offer FILE [SELECTION]: another program holds FILE as the clipboard's text
# (or the primary selection's).
offer() {
    offered=${2:-clipboard}
    xclip -selection "$offered" -i -quiet "$1" >/dev/null 2>&1 &
    holder=$!
    local ready='timeout 5 xclip -o -selection "$offered" -t TARGETS 2>/dev/null'
    waitFor "$ready | grep -q UTF8_STRING" 300
}

unoffer() {
    if [ -n "${holder:-}" ]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
        holder=
    fi
}

# --- the cases -----------------------------------------------------------------

# copied WHAT: a copy that went in gives other programs the whole text, with
# "\n" line ends.
copied() {
    echo "note: $tag: $1 of the large text went in"
    sed 's/\r$//' "$work/had.txt" >"$work/foreign.txt"
    timeout 120 xclip -o -selection clipboard >"$work/got.txt" 2>/dev/null || true
    alive "$1, then the clipboard read by another program" || return 0
    cmp -s "$work/got.txt" "$work/foreign.txt" ||
        fail "$tag: $1: the clipboard gives $(stat -c %s "$work/got.txt") bytes, not the text"
    rm -f "$work/got.txt" "$work/foreign.txt"
}

# Copy, then Cut, of a text that fits once: refused with the box, or done;
# then saved, and a small text typed over it saved too.
copyAndCut() {
    start "$entering"
    open "$work/large.txt"
    typeAtStart "typed "
    { printf 'typed '; cat "$work/large.txt"; } >"$work/had.txt"
    alive "open and type" || return 0

    xdotool key ctrl+a ctrl+c
    answered "Copy" 200
    alive "Copy" || return 0
    [ "$refused" = 1 ] || copied "Copy"
    saveAs "$work/saved-copy.txt" "$work/had.txt" "Copy"

    xdotool key ctrl+a ctrl+x
    answered "Cut" 200
    alive "Cut" || return 0
    if [ "$refused" = 1 ]; then
        saveAs "$work/saved-cut.txt" "$work/had.txt" "Cut"
    else
        copied "Cut"
        : >"$work/had.txt"
        saveAs "$work/saved-cut.txt" "$work/had.txt" "Cut"
    fi

    # What is left to type after both: a small text over the whole one,
    # whose step for Undo keeps the large one. Moved in, the group's limit is
    # raised first, to what the program had when it started inside: seen at
    # once.
    [ "$entering" != moved ] || setLimit $((400 * MiB))
    xdotool key ctrl+a
    xdotool type --delay 10 "small"
    sleep 0.3
    answered "typing over the text" 30
    alive "typing over the text" || return 0
    if [ "$refused" = 1 ]; then
        fail "$tag: typing a small text over the large one was refused"
    else
        printf small >"$work/had.txt"
        saveAs "$work/saved-small.txt" "$work/had.txt" "small text after Copy and Cut"
    fi
    stop
}

# Paste of another program's text larger than the room into a small typed
# text, by Ctrl+V, Edit > Paste and the middle button (the primary selection);
# then a small Save.
pasteLarge() {
    start "$entering"
    typeAtStart "small typed"
    xdotool key Return
    xdotool type --delay 10 "text"
    printf 'small typed\r\ntext' >"$work/had.txt"
    alive "typing" || return 0

    # What a paste that went in adds: the text with CR LF line ends.
    pasted() { sed 's/$/\r/' "$1" >>"$work/had.txt"; }
    # One that fits goes in whole, though its size was asked before.
    offer "$work/fit.txt"
    xdotool key ctrl+End ctrl+v
    answered "Ctrl+V of 20 MB" 100
    alive "Ctrl+V of 20 MB" || return 0
    [ "$refused" = 0 ] || fail "$tag: Ctrl+V of 20 MB was refused"
    pasted "$work/fit.txt"
    unoffer

    offer "$work/clip.txt"
    xdotool key ctrl+End ctrl+v
    answered "Ctrl+V" 600
    alive "Ctrl+V" || return 0
    [ "$refused" = 1 ] || { echo "note: $tag: Ctrl+V went in"; pasted "$work/clip.txt"; }
    unoffer

    offer "$work/clip.txt"
    xdotool key alt
    xdotool key Right
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key Down Down Return # Cut, Copy, Paste
    answered "Edit > Paste" 600
    alive "Edit > Paste" || return 0
    [ "$refused" = 1 ] || { echo "note: $tag: Edit > Paste went in"; pasted "$work/clip.txt"; }
    unoffer

    # The middle button, at the start of the text, pastes the primary selection.
    offer "$work/clip.txt" primary
    xdotool key ctrl+Home
    sleep 0.3
    xdotool mousemove $((x + 3)) $((y + 22 + 8)) click 2
    answered "the middle button's paste" 600
    alive "the middle button's paste" || return 0
    if [ "$refused" = 0 ]; then
        echo "note: $tag: the middle button's paste went in"
        mv "$work/had.txt" "$work/after.txt"
        pasted "$work/clip.txt"
        cat "$work/after.txt" >>"$work/had.txt"
    fi
    unoffer
    saveAs "$work/saved-paste.txt" "$work/had.txt" "Paste"
    stop
}

# Open of a file three times the group's limit (moved in after start): its
# first line, then zeros, which the line rules drop with the rest of their
# line. Mapped, it opens without room for a copy, and saves as its first line.
openHuge() {
    start moved
    open "$work/small.txt"
    open "$work/huge.txt"
    answered "Open of $hugeBytes bytes" 100
    alive "Open of $hugeBytes bytes" || return 0
    [ "$refused" = 0 ] || fail "$tag: Open of $hugeBytes bytes in $limit was refused"
    printf 'the start of a huge file\r\n' >"$work/huge-text.txt"
    saveAs "$work/saved-huge.txt" "$work/huge-text.txt" "Open of a file larger than the group"
    stop
}

# One wrapped line of 79 MB opened, the program moved into the group and
# the limit set a mebibyte above what the group uses: a click, a key at the
# start (where the text's gap must move: refused at most), a drag, the
# wheel, Page Down and Ctrl+End, a key at the end, Save; then a key more and
# SIGTERM, which writes the emergency copy. Alive throughout, and every byte
# saved as it was typed.
littleRoom() {
    cp "$work/line.txt" "$work/opened.txt"
    openedFile=$work/opened.txt
    start moved
    open "$openedFile"
    alive "open of the long line" || return 0
    # The file's cache could be dropped for room: gone, it gives none.
    dd if="$openedFile" iflag=nocache count=0 2>/dev/null
    setLimit $(($(used) + MiB))
    echo "note: $tag: the limit is set a mebibyte above the group's use ($(used) bytes)"
    cp "$work/line.txt" "$work/had.txt"
    # typeAt KEY WHERE: a key at the start or the end of the text, kept in
    # had.txt when it went in.
    typeAt() {
        xdotool key "ctrl+$2"
        xdotool type --delay 20 "$1"
        answered "a key at the $2" 50
        alive "a key at the $2" || return 1
        if [ "$refused" = 1 ]; then
            return 0
        elif [ "$2" = Home ]; then
            { printf %s "$1"; cat "$work/had.txt"; } >"$work/next.txt"
        else
            { cat "$work/had.txt"; printf %s "$1"; } >"$work/next.txt"
        fi
        mv "$work/next.txt" "$work/had.txt"
    }

    xdotool mousemove $((x + 200)) $((y + 150)) click 1
    sleep 0.5
    alive "a click into the line" || return 0
    typeAt k Home || return 0
    xdotool mousemove $((x + 60)) $((y + 60)) mousedown 1
    xdotool mousemove $((x + 300)) $((y + 200))
    sleep 0.3
    xdotool mousemove $((x + 400)) $((y + 300)) mouseup 1
    sleep 0.3
    answered "a drag" 20
    alive "a drag" || return 0
    xdotool mousemove $((x + 200)) $((y + 150)) click 1 click 5 click 5 click 5
    xdotool key Next Next ctrl+End Prior
    sleep 0.5
    answered "scrolling" 20
    alive "scrolling" || return 0
    typeAt e End || return 0
    if cmp -s "$work/had.txt" "$work/line.txt"; then
        fail "$tag: with a mebibyte of room not even a key at the end went in"
        return 0
    fi
    save "$work/had.txt" "a mebibyte of room"
    alive "Save" || return 0

    typeAt z End || return 0
    local copy=$openedFile.save code=0
    rm -f "$copy"
    kill -TERM "$pid"
    wait "$pid" || code=$?
    pid=
    [ "$(ooms)" -eq 0 ] || fail "$tag: SIGTERM: the OOM killer ended $(ooms) processes in the group"
    if [ "$refused" = 1 ]; then
        echo "note: $tag: the last key was refused: no emergency copy to write"
    elif [ ! -f "$copy" ]; then
        fail "$tag: SIGTERM (status $code): no emergency copy at $copy"
    elif ! cmp -s "$copy" "$work/had.txt"; then
        fail "$tag: the emergency copy differs: $(cmp "$copy" "$work/had.txt" 2>&1 | head -c 300)"
    else
        echo "ok: $tag: SIGTERM: the emergency copy holds the text byte for byte"
    fi
    rm -f "$copy" "$openedFile"
}

inside() {
    work=$(mktemp -d)
    # What the program saves to tmpfs would stay in its group, not droppable.
    if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
        rmdir "$work"
        work=$(mktemp -d -p "$PWD")
    fi
    pid=
    holder=
    group=
    trap 'unoffer; stopProgram; removeGroup; rm -rf "$work"' EXIT
    if [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -lt $((2048 * 1024)) ]; then
        echo "skip: no room on the disk for the large files"
        return "$skipped"
    fi
    # Numbered lines, each different, CR LF; and another program's text, LF.
    # Lines of 80 and 64 bytes.
    awk -v n=$((largeBytes / 80)) 'BEGIN { for (i = 0; i < n; i++)
        printf "%010d the large text that fits once but not three times ...........------\r\n", i }' \
        >"$work/large.txt"
    awk -v n=$((clipBytes / 64)) 'BEGIN { for (i = 0; i < n; i++)
        printf "%010d another program'"'"'s text, larger than the room .......\n", i }' \
        >"$work/clip.txt"
    head -n $((fitBytes / 64)) "$work/clip.txt" >"$work/fit.txt"
    printf 'a small file\r\n' >"$work/small.txt"
    # A few bytes, then a hole: the reader would take it all as it is.
    printf 'the start of a huge file\r\n' >"$work/huge.txt"
    truncate -s "$hugeBytes" "$work/huge.txt"
    # Words, no line break until the end.
    awk -v n="$lineBytes" 'BEGIN { w = "plain words that wrap into rows "
        for (s = w; length(s) < 65536;) s = s s
        for (left = n - 2; left > 0; left -= length(s)) printf "%s", substr(s, 1, left)
        printf "\r\n" }' >"$work/line.txt"

    ran=()
    skips=()
    for version in 2 1; do
        limit=$((400 * MiB))
        if ! makeGroup "$version"; then
            skips+=("cgroup v$version: $why")
            continue
        fi
        ran+=("v$version")
        tag="v$version"
        entering=
        copyAndCut
        pasteLarge
        removeGroup

        tag="v$version, moved in after start"
        entering=moved
        for run in "copyAndCut $movedCopyLimit" "pasteLarge $movedPasteLimit" \
            "openHuge $hugeLimit" "littleRoom $((512 * MiB))"; do
            limit=${run#* }
            makeGroup "$version" || { fail "$tag: $why"; continue; }
            ${run% *}
            stop
            removeGroup
        done
    done
    for s in "${skips[@]}"; do echo "skip: $s"; done
    if [ "${#ran[@]}" -eq 0 ]; then
        echo "skip: no memory control group could be made"
        return "$skipped"
    fi
    printedBy
    [ "$failures" -eq 0 ] || return 1
    echo "In memory groups (${ran[*]}), entered at start or after it: Copy, Cut, Paste and" \
        "Open too large for them, and a mebibyte of room under a long line, left the program" \
        "running, said \"Out of memory.\" at most, and every save was exact."
}

underXvfb "$@"
