#!/bin/sh
# Started where there is no display, the program says why in one line on
# standard error and ends with a failure code of its own, not by a signal.
#   program_without_display.sh PROGRAM
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
ulimit -c unlimited 2>/dev/null
fail=0
for display in :987 ""; do
    DISPLAY=$display QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config" \
        "$program" >"$work/out" 2>"$work/err"
    status=$?
    lines=$(wc -l <"$work/err")
    if [ "$status" -eq 0 ] || [ "$status" -ge 128 ]; then
        echo "DISPLAY='$display': ended with status $status" >&2
        fail=1
    fi
    if [ "$lines" -ne 1 ] || ! grep -q '^tavrinel: .*display' "$work/err"; then
        echo "DISPLAY='$display': standard error was not one line naming the display:" >&2
        cat "$work/err" >&2
        fail=1
    fi
    if [ -s "$work/out" ]; then
        echo "DISPLAY='$display': printed on standard output:" >&2
        cat "$work/out" >&2
        fail=1
    fi
    if ls "$work" | grep -q '^core'; then
        echo "DISPLAY='$display': left a core dump" >&2
        fail=1
    fi
    [ "$fail" -eq 0 ] && echo "DISPLAY='$display': $(cat "$work/err") (status $status)"
done
exit "$fail"
