#!/usr/bin/env bash
# The real program under Xvfb, files dragged onto its text from a drag source
# of the test's own over the X drag and drop protocol: one file opens, the
# source told of a copy; two files and a link are refused, the text left as
# it was and a note shown; with unsaved text the save question comes first.
#   program_drop.sh PROGRAM DRAG_SOURCE
set -euo pipefail
program=$1
source_program=$2
. "$(dirname "$0")/../support/xsession.sh"
for tool in xclip xdotool; do
    command -v "$tool" >/dev/null || { echo "this test needs $tool" >&2; exit 1; }
done

inside() {
    work=$(mktemp -d)
    pid=
    trap 'stopProgram; rm -rf "$work"' EXIT
    fail() { echo "$1" >&2; return 1; }
    memoText() {
        xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
        printf 'nothing copied' | xclip -selection clipboard
        xdotool key ctrl+a ctrl+c
        waitFor '[ "$(xclip -o -selection clipboard 2>/dev/null)" != "nothing copied" ]'
        xclip -o -selection clipboard
    }
    # drag URL...: from the source's window onto the text area; prints what
    # the source was told.
    drag() {
        "$source_program" "$@" >"$work/answer" 2>"$work/source-errors" &
        local source=$!
        waitFor 'mapped "drag source"'
        sleep 0.3
        xdotool mousemove 60 40 mousedown 1
        sleep 0.3
        local step
        for step in 1 2 3 4 5 6 7 8; do
            xdotool mousemove $((60 + step * (x + 120 - 60) / 8)) $((40 + step * (y + 80 - 40) / 8))
            sleep 0.1
        done
        xdotool mousemove $((x + 121)) $((y + 81))
        sleep 0.3
        xdotool mouseup 1
        waitFor '! kill -0 '"$source"' 2>/dev/null' || fail "the drag source did not finish"
        wait "$source" || true
        cat "$work/answer"
    }

    printf 'dropped\r\n' >"$work/one.txt"
    printf 'other\r\n' >"$work/two.txt"
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
        QT_QPA_PLATFORM=xcb "$program" >"$work/output" 2>&1 &
    pid=$!
    findMainWindow

    xdotool type kept
    # Unsaved text: the save question first; Cancel keeps everything.
    answer=$(drag "file://$work/one.txt")
    [ "$answer" = copy ] || fail "one file: the source was told '$answer', not copy"
    waitFor 'mapped Confirm' || fail "no save question before the dropped file opened"
    xdotool search --name '^Confirm$' windowfocus --sync
    xdotool key Escape
    waitFor '! mapped Confirm'
    [ "$(memoText)" = kept ] || fail "after Cancel the text is: $(memoText)"

    # Two files, then a link: refused, the text as it was.
    answer=$(drag "file://$work/one.txt" "file://$work/two.txt")
    [ "$answer" = ignore ] || fail "two files: the source was told '$answer', not ignore"
    sleep 0.5
    answer=$(drag "https://example.org/one.txt")
    [ "$answer" = ignore ] || fail "a link: the source was told '$answer', not ignore"
    [ "$(memoText)" = kept ] || fail "after the refused drops the text is: $(memoText)"

    # Saved, then one file: it opens, nothing asked.
    xdotool key ctrl+shift+s
    waitFor 'mapped "Save As"'
    xdotool search --name '^Save As$' windowfocus --sync
    sleep 0.3
    xdotool type --delay 5 "$work/kept.txt"
    xdotool key Return
    waitFor '[ -f "$work/kept.txt" ]'
    answer=$(drag "file://$work/one.txt")
    [ "$answer" = copy ] || fail "one file: the source was told '$answer', not copy"
    waitFor '[ "$(memoText)" = dropped ]' || fail "the dropped file did not open: $(memoText)"
    if mapped Confirm; then fail "a saved text was asked about"; fi
    [ -f "$work/one.txt" ] || fail "the dropped file is gone"
    stopProgram
    echo "one file opened (the source told of a copy), the save question first; two files and a link refused, the text kept."
}

if [ "${1:-}" = --inside ]; then
    program=$2
    source_program=$3
    inside
else
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside "$1" "$2"
fi
