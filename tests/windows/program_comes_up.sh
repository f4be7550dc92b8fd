#!/bin/sh
# Starts the real program offscreen and stops it after a few seconds: it must
# still be running then (timeout's 124), having printed nothing.
program=$1
output=$(mktemp)
trap 'rm -f "$output"' EXIT
QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$program" >"$output" 2>&1
status=$?
if [ "$status" -ne 124 ]; then
    echo "$program ended by itself with status $status" >&2
    cat "$output" >&2
    exit 1
fi
if [ -s "$output" ]; then
    echo "$program printed:" >&2
    cat "$output" >&2
    exit 1
fi
