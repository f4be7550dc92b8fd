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

skipped=77
MiB=$((1024 * 1024))
limit=$((512 * MiB))
textBytes=1000000000

if [ "${TAVRINEL_SANITIZED:-0}" = 1 ]; then
    echo "skip: AddressSanitizer's shadow memory does not fit a small memory group"
    exit "$skipped"
fi
for tool in xdotool xwininfo xvfb-run; do
    command -v "$tool" >/dev/null || { echo "this test needs $tool" >&2; exit 1; }
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# makeGroup: a v1 memory group with the limit and no swap below this
# script's own, in $group; fails when none can be made.
makeGroup() {
    local mount parent
    mount=$(awk '{ split($0, halves, " - "); split(halves[2], after, " ")
                   if (after[1] == "cgroup" && $4 == "/" && ("," after[3] ",") ~ /,memory,/) {
                       print $5; exit } }' /proc/self/mountinfo)
    [ -n "$mount" ] || return 1
    parent=$mount$(awk -F: '("," $2 ",") ~ /,memory,/ { print $3; exit }' /proc/self/cgroup)
    group=${parent%/}/tavrinel-coding-$$
    mkdir "$group" 2>/dev/null || { group=; return 1; }
    if ! echo "$limit" 2>/dev/null >"$group/memory.limit_in_bytes"; then
        rmdir "$group"
        group=
        return 1
    fi
    echo "$limit" 2>/dev/null >"$group/memory.memsw.limit_in_bytes" || true
    echo 0 2>/dev/null >"$group/memory.swappiness" || true
}

removeGroup() {
    [ -n "${group:-}" ] || return 0
    local p
    for p in $(cat "$group/cgroup.procs" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
    waitFor '[ -z "$(cat "$group/cgroup.procs" 2>/dev/null)" ]' 50 || true
    rmdir "$group" 2>/dev/null || echo "note: $group could not be removed" >&2
    group=
}

ooms() { awk '$1 == "oom_kill" { print $2; f = 1 } END { if (!f) print 0 }' "$group/memory.oom_control"; }

# alive WHAT: the program still runs, the OOM killer ended nothing, no box.
alive() {
    if ! kill -0 "$pid" 2>/dev/null; then
        local code=0
        wait "$pid" || code=$?
        fail "$1: the program ended (status $code, OOM kills $(ooms))"
        pid=
        return 1
    fi
    [ "$(ooms)" -eq 0 ] || { fail "$1: the OOM killer ended $(ooms) processes"; return 1; }
    if xdotool search --all --onlyvisible --pid "$pid" --name '^tavrinel$' >/dev/null 2>&1; then
        fail "$1: an error box"
        return 1
    fi
}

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

focusMain() { timeout 10 xdotool windowfocus --sync "$main" 2>/dev/null || true; }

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
    alive "$what"
}

# saveAs NAME WHAT: Ctrl+Shift+S, the name typed into the dialog; the file
# must then hold exactly the text.
saveAs() {
    focusMain
    xdotool key ctrl+shift+s
    waitFor 'mapped "Save As"' 150
    timeout 10 xdotool search --name '^Save As$' windowfocus --sync 2>/dev/null || true
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 2 "$1"
    xdotool key Return
    waitFor '! mapped "Save As"' 150
    quiet 3000 || fail "$2: Save as did not end in five minutes"
    alive "$2: Save as" || return 0
    if ! cmp -s "$1" "$work/text.txt"; then
        fail "$2: the save differs: $(cmp "$1" "$work/text.txt" 2>&1 | head -c 300)"
    else
        echo "ok: $2: saved byte for byte ($(stat -c %s "$1") bytes)"
    fi
}

inside() {
    work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
    pid=
    group=
    trap 'stopProgram; removeGroup; rm -rf "$work"' EXIT
    if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
        echo "skip: $work is in memory (tmpfs)"
        return "$skipped"
    fi
    if [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -lt $((6 * 1024 * 1024)) ]; then
        echo "skip: no room on the disk for the large files (6 GB)"
        return "$skipped"
    fi
    if ! makeGroup; then
        echo "skip: no writable cgroup v1 memory controller"
        return "$skipped"
    fi
    # Numbered lines, each different, CR LF; the last one ended too, so that
    # the text opened is the file.
    awk -v n=$((textBytes / 100)) 'BEGIN { for (i = 0; i < n; i++)
        printf "%010d a line of the text twice as large as its memory group, encrypted and decrypted ........\r\n", i }' \
        >"$work/text.txt"
    mkdir "$work/home"
    # TMPDIR is the work folder: whatever could be left there is seen.
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work" \
        TMPDIR="$work" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb \
        sh -c 'echo $$ >"$1" && exec "$2" "$3"' sh "$group/cgroup.procs" "$program" \
        "$work/text.txt" >>"$work/output" 2>&1 &
    pid=$!
    waitFor 'mapped "Tavrinel 1.01"' 150
    main=$(xdotool search --name '^Tavrinel 1.01$' | head -n 1)
    info=$(xwininfo -id "$main")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    height=$(awk '/Height:/ { print $NF }' <<<"$info")
    quiet 3000 || fail "the open did not end"
    if alive "open"; then
        code "Encrypt" Right Right Return
    fi
    if [ -n "$pid" ] && alive "Encrypt"; then
        code "Decrypt" Right Right Down Return
    fi
    if [ -n "$pid" ] && alive "Decrypt"; then
        saveAs "$work/saved.txt" "Encrypt then Decrypt"
        rm -f "$work/saved.txt"
    fi
    if [ -n "$pid" ] && alive "the save"; then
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
    if [ -s "$work/output" ]; then
        echo "the program printed:"
        cat "$work/output"
    fi
    [ "$failures" -eq 0 ] || return 1
    echo "A text of $textBytes bytes in a memory group of $((limit / MiB)) MiB: Encrypt and" \
        "Decrypt went through, the program ran on, Save as and the emergency copy were exact."
}

underXvfb "$@"
