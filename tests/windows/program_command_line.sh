#!/usr/bin/env bash
# The real program's command line. --help and --version print and end with 0,
# a command line it cannot take is refused in one line with status 2, all
# three without a display; under Xvfb a file named on the command line, by a
# relative name that is no UTF-8, opens by the line rules and Save writes it
# back under that very name.
#   program_command_line.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xsession.sh"

inside() {
    program=$(realpath "$program")
    work=$(mktemp -d)
    pid=
    trap 'stopProgram; rm -rf "$work"' EXIT
    failures=0
    fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

    # answers STATUS ARGS...: run without a display, ends with STATUS, and
    # prints on standard output (status 0) or one line on standard error.
    answers() {
        local want=$1 rc=0
        shift
        env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb HOME="$work" \
            "$program" "$@" >"$work/out" 2>"$work/err" </dev/null || rc=$?
        [ "$rc" -eq "$want" ] || fail "tavrinel $*: status $rc, not $want ($(cat "$work/err"))"
        if [ "$want" -eq 0 ]; then
            [ -s "$work/out" ] && [ ! -s "$work/err" ] || fail "tavrinel $*: printed no answer, or on stderr"
        else
            [ ! -s "$work/out" ] || fail "tavrinel $*: printed on standard output"
            [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^tavrinel: ' "$work/err" ||
                fail "tavrinel $*: standard error is not one line: $(cat "$work/err")"
        fi
    }
    answers 0 --help
    [ "$(head -n 1 "$work/out")" = "Usage: tavrinel [FILE]" ] || fail "--help starts with: $(head -n 1 "$work/out")"
    for key in Ctrl+N Ctrl+O Ctrl+S Ctrl+Shift+S Ctrl+Q F10 Ctrl+Tab; do
        grep -qF -- "$key" "$work/out" || fail "--help does not list $key"
    done
    answers 0 --version
    [ "$(cat "$work/out")" = "tavrinel 1.01" ] || fail "--version printed: $(cat "$work/out")"
    answers 0 some-file --help
    answers 2 --bogus
    answers 2 -x some-file
    answers 2 one two
    answers 2 some-file -style
    answers 2 ""
    [ "$failures" -ne 0 ] || echo "ok: --help, --version and refusals, without a display"

    # A name of Latin-1 bytes, given relative to the working folder.
    name=$'caf\xe9 \xff.txt'
    printf 'one\r\ntwo\rthree\nfour\x1agone' >"$work/$name"
    (cd "$work" && HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
        exec "$program" "$name" >"$work/output" 2>&1) &
    pid=$!
    waitFor 'mapped "Tavrinel 1.01"'
    xdotool search --name '^Tavrinel 1.01$' windowfocus --sync
    xdotool key ctrl+Home
    xdotool type x
    xdotool key alt
    xdotool key Down
    waitFor '[ "$(shown)" -ge 2 ]'
    sleep 0.2
    xdotool key s
    want=$(printf 'xone\r\ntwo\r\nthree\nfour\r\n' | od -An -c)
    waitFor '[ "$(od -An -c "$work/$name")" = "$want" ]' ||
        fail "after Save the file holds: $(od -An -c "$work/$name")"
    # Saved in place of the old bytes: no second name, no leftover beside it.
    [ "$(find "$work" -maxdepth 1 -name '*caf*' | wc -l)" -eq 1 ] || fail "the folder holds: $(ls -ab "$work")"
    stopProgram
    pid=
    [ ! -s "$work/output" ] || fail "the program printed: $(cat "$work/output")"
    [ "$failures" -ne 0 ] || echo "ok: the file named on the command line opened and was saved"
    return "$failures"
}

underXvfb "$@"
