# Shell helpers for the scripts that run the real program under Xvfb in a
# memory control group of their own (cgroup v2, or v1's memory controller),
# where running short ends in the kernel's OOM killer unless the program
# saw it coming. Sourced after xsession.sh. The caller sets $program, $work
# (a folder of its own, or workInV1Group makes it) and $limit (bytes) before
# it makes a group; makeGroup sets $group and $version (1 or 2).

skipped=77
MiB=$((1024 * 1024))

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# needTools TOOL...: each must be there.
needTools() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "this test needs $tool" >&2; exit 1; }
    done
}

skipUnderSanitizers() {
    if [ "${TAVRINEL_SANITIZED:-0}" = 1 ]; then
        echo "skip: AddressSanitizer's shadow memory does not fit a small memory group"
        exit "$skipped"
    fi
}

# workInV1Group GB: a work folder on a disk with GB free ($work, removed at
# the end with what the test started and its group) and a v1 memory group
# with the limit ($group); says why not and returns 77 when either cannot be.
workInV1Group() {
    work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
    pid=
    group=
    trap 'stopProgram; removeGroup; rm -rf "$work"' EXIT
    # What the program writes to tmpfs would stay in its group, not droppable.
    if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
        echo "skip: $work is in memory (tmpfs)"
        return "$skipped"
    fi
    if [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -lt $(($1 * 1024 * 1024)) ]; then
        echo "skip: no room on the disk for the large files ($1 GB)"
        return "$skipped"
    fi
    if ! makeGroup 1; then
        echo "skip: no writable cgroup v1 memory controller ($why)"
        return "$skipped"
    fi
}

# groupsOf VERSION: where a group of the test's may go in that hierarchy,
# where it is mounted with the memory controller: below this script's own
# group, and for v2 also below the mount's root (a group with processes in
# it cannot hand the controller on; the root can).
groupsOf() {
    local mount
    if [ "$1" = 2 ]; then
        mount=$(awk '$0 ~ / - cgroup2 / && $4 == "/" { print $5; exit }' /proc/self/mountinfo)
        [ -n "$mount" ] || return 0
        echo "$mount$(sed -n 's/^0:://p' /proc/self/cgroup | head -n 1)" | sed 's:/*$::'
        echo "$mount"
    else
        mount=$(awk '{ split($0, halves, " - "); split(halves[2], after, " ")
                       if (after[1] == "cgroup" && $4 == "/" && ("," after[3] ",") ~ /,memory,/) {
                           print $5; exit } }' /proc/self/mountinfo)
        [ -n "$mount" ] || return 0
        echo "$mount$(awk -F: '("," $2 ",") ~ /,memory,/ { print $3; exit }' /proc/self/cgroup)" |
            sed 's:/*$::'
    fi
}

# makeGroup VERSION: makes a group with the limit and no swap, sets $group
# (and $version); says why not (in $why) and fails when it cannot.
makeGroup() {
    local parent folder
    group=
    version=$1
    why="its memory controller is not mounted"
    for parent in $(groupsOf "$1" | uniq); do
        if [ "$1" = 2 ]; then
            if ! grep -qw memory "$parent/cgroup.controllers" 2>/dev/null; then
                why="$parent offers no memory controller"
                continue
            fi
            if ! grep -qw memory "$parent/cgroup.subtree_control" &&
                ! echo +memory 2>/dev/null >"$parent/cgroup.subtree_control"; then
                why="cannot enable the memory controller below $parent"
                continue
            fi
        fi
        folder="$parent/tavrinel-x-$$-$1"
        if ! mkdir "$folder" 2>/dev/null; then
            why="cannot make $folder"
            continue
        fi
        if [ "$1" = 2 ]; then
            if ! echo "$limit" 2>/dev/null >"$folder/memory.max"; then
                why="cannot write $folder/memory.max"
                rmdir "$folder"
                continue
            fi
            echo 0 2>/dev/null >"$folder/memory.swap.max" || true
        else
            if ! echo "$limit" 2>/dev/null >"$folder/memory.limit_in_bytes"; then
                why="cannot write $folder/memory.limit_in_bytes"
                rmdir "$folder"
                continue
            fi
            echo "$limit" 2>/dev/null >"$folder/memory.memsw.limit_in_bytes" || true
            echo 0 2>/dev/null >"$folder/memory.swappiness" || true
        fi
        group=$folder
        return 0
    done
    return 1
}

# removeGroup: ends what is left in the group (only what this test started
# can be there) and removes it.
removeGroup() {
    [ -n "${group:-}" ] || return 0
    local p
    for p in $(cat "$group/cgroup.procs" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
    waitFor '[ -z "$(cat "$group/cgroup.procs" 2>/dev/null)" ]' 50 || true
    rmdir "$group" 2>/dev/null || echo "note: $group could not be removed" >&2
    group=
}

# ooms: how many processes the OOM killer ended in the group.
ooms() {
    local file=$group/memory.events
    [ "$version" = 2 ] || file=$group/memory.oom_control
    awk '$1 == "oom_kill" { print $2; found = 1 } END { if (!found) print 0 }' "$file"
}

# setLimit BYTES: the group's limit, changed while the program runs.
setLimit() {
    if [ "$version" = 2 ]; then
        echo "$1" >"$group/memory.max"
    else
        # Memory and swap together stay at least memory alone: raised
        # first, lowered after.
        local raised=0
        echo "$1" 2>/dev/null >"$group/memory.memsw.limit_in_bytes" && raised=1
        echo "$1" >"$group/memory.limit_in_bytes"
        [ "$raised" = 1 ] || echo "$1" 2>/dev/null >"$group/memory.memsw.limit_in_bytes" || true
    fi
}

# used: what the group uses now.
used() {
    if [ "$version" = 2 ]; then cat "$group/memory.current"; else cat "$group/memory.usage_in_bytes"; fi
}

# launch PROCS [ARGS...]: the program with ARGS, its process number written
# into PROCS before it execs (the group's cgroup.procs: it allocates nothing
# outside; /dev/null: it starts outside any group of the test's), with a
# home of its own under $work and no session bus (one started for it would
# stay in the group). Sets $pid; waits for the main window and sets $main
# and where it stands ($x, $y, $height).
launch() {
    local procs=$1 info
    shift
    rm -rf "$work/home"
    mkdir -p "$work/home"
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb \
        sh -c 'echo $$ >"$1" && shift && exec "$@"' sh "$procs" "$program" "$@" \
        >>"$work/output" 2>&1 &
    pid=$!
    waitFor 'mapped "Tavrinel 1.01"' 150
    main=$(xdotool search --name '^Tavrinel 1.01$' | head -n 1)
    info=$(xwininfo -id "$main")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    height=$(awk '/Height:/ { print $NF }' <<<"$info")
}

inGroup() {
    grep -q "/${group##*/}\$" "/proc/$pid/cgroup" || fail "${tag:+$tag: }the program is not in $group"
}

# enter [leader]: moves the running program into the group: v2 takes the
# whole process; v1 is given each thread's number, as cgclassify gives
# them, or with "leader" the process's number alone written into its
# tasks, as a session manager may (the memory is charged to the group the
# leader is in).
enter() {
    if [ "$version" = 2 ]; then
        echo "$pid" >"$group/cgroup.procs"
    elif [ "${1:-}" = leader ]; then
        echo "$pid" >"$group/tasks"
    else
        local thread
        for thread in /proc/"$pid"/task/*; do
            echo "${thread##*/}" 2>/dev/null >"$group/tasks" || true
        done
    fi
    inGroup
}

# No window manager here: each window must be given the keyboard.
focusMain() { timeout 10 xdotool windowfocus --sync "$main" 2>/dev/null || true; }

# boxes: the program's error boxes on screen, titled with its name as every
# one is.
boxes() {
    xdotool search --all --onlyvisible --pid "$pid" --name '^tavrinel$' 2>/dev/null || true
}

# open NAME: File > Open, the name typed into the dialog; returns once the
# open is done.
open() {
    xdotool key alt
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key o
    waitFor 'mapped Open' 150
    timeout 10 xdotool search --name '^Open$' windowfocus --sync 2>/dev/null || true
    sleep 0.3
    xdotool type --delay 2 "$1"
    xdotool key Return
    waitFor '! mapped Open' 300
    # A long open shows its progress window after 300 ms; keys typed then
    # would go to it (a space is its Cancel). Done when it is gone, or an
    # error box says why not.
    sleep 0.5
    waitFor '[ "$(shown)" -le 1 ] || [ -n "$(boxes)" ]' 600 || true
    focusMain
    sleep 0.3
}

# stop: ends the program this script started.
stop() {
    stopProgram
    pid=
}

# alive WHAT [nobox]: the program still runs and the OOM killer ended
# nothing; with "nobox", no error box shows either.
alive() {
    if ! kill -0 "$pid" 2>/dev/null; then
        local code=0
        wait "$pid" || code=$?
        fail "${tag:+$tag: }$1: the program ended (status $code, OOM kills $(ooms))"
        pid=
        return 1
    fi
    local kills
    kills=$(ooms)
    if [ "$kills" -ne 0 ]; then
        fail "${tag:+$tag: }$1: the OOM killer ended $kills processes in the group"
        return 1
    fi
    if [ "${2:-}" = nobox ] && [ -n "$(boxes)" ]; then
        fail "${tag:+$tag: }$1: an error box"
        return 1
    fi
}

# answered WHAT TENTHS: waits up to TENTHS for an error box after WHAT; when
# one shows, dismisses it and sets $refused.
answered() {
    refused=0
    local box=
    for _ in $(seq "$2"); do
        box=$(boxes | head -n 1)
        [ -n "$box" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$box" ] || return 0
    refused=1
    [ "$(boxes | wc -l)" -eq 1 ] || fail "${tag:+$tag: }$1: more than one box"
    timeout 10 xdotool windowfocus --sync "$box" 2>/dev/null || true
    sleep 0.2
    xdotool key Return
    waitFor '[ -z "$(boxes)" ]' 100 || fail "${tag:+$tag: }$1: the box stays"
    echo "ok: ${tag:-}: $1: refused with an error box, dismissed"
    focusMain
    sleep 0.2
}

# nameSaved NAME: the Save As dialog the program opens: the name it proposes
# replaced by NAME, then Enter.
nameSaved() {
    waitFor 'mapped "Save As"' 150
    timeout 10 xdotool search --name '^Save As$' windowfocus --sync 2>/dev/null || true
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 2 "$1"
    xdotool key Return
    waitFor '! mapped "Save As"' 150
}

# saveAs NAME WANTED WHAT: File > Save as, the name typed into the dialog;
# the file must then hold exactly the bytes of the file WANTED.
saveAs() {
    target=$1
    rm -f "$target"
    xdotool key alt
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key a
    nameSaved "$1"
    # The file appears whole: it is written beside and renamed.
    if ! waitFor '[ -f "$target" ] || [ -n "$(boxes)" ]' 600; then
        fail "${tag:+$tag: }$3: Save as wrote nothing"
    elif [ -n "$(boxes)" ]; then
        answered "$3: Save as" 1
        fail "${tag:+$tag: }$3: Save as showed a box"
    elif ! cmp -s "$1" "$2"; then
        fail "${tag:+$tag: }$3: the save differs: $(cmp "$1" "$2" 2>&1 | head -c 300)"
    else
        echo "ok: ${tag:-}: $3: saved byte for byte ($(stat -c %s "$1") bytes)"
    fi
    rm -f "$target"
    focusMain
}

# clicks into the text area and types at the start.
typeAtStart() {
    xdotool mousemove $((x + 100)) $((y + 100)) click 1
    sleep 0.2
    xdotool key ctrl+Home
    xdotool type --delay 10 "$1"
    sleep 0.3
}

# printedBy: what the program printed, shown once at the end.
printedBy() {
    if [ -s "$work/output" ]; then
        echo "the program printed:"
        cat "$work/output"
    fi
}
