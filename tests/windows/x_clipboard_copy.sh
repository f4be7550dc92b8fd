#!/usr/bin/env bash
# The real program under Xvfb hands a large copy (a few MB, so sent in
# pieces) to other programs only when they ask: xclip and xsel read it as
# UTF-8 with "\n" line ends, byte for byte what the code page says, and
# read the same after the text changed; the program's own type gives the
# exact bytes.
#   x_clipboard_copy.sh PROGRAM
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

    # Every byte but NUL and 26 (which end a line and the text on opening),
    # line ends of every kind among plain runs; the text the program holds
    # (on reading, a lone CR ends its line as CR LF does, and so does the
    # file's end); and the text others
    # should get for it.
    python3 - "$work/text.txt" "$work/held" "$work/wanted" <<'PY'
import random, sys
random.seed(29)
out = bytearray()
while len(out) < 3 << 20:
    pick = random.randrange(256)
    if pick < 150:
        out += bytes([97 + pick % 26])
    elif pick < 160:
        out += b"\r\n"
    elif pick < 163:
        out += b"\r"
    elif pick < 166:
        out += b"\n"
    else:
        b = random.randrange(1, 256)
        out += bytes([b if b != 26 else 27])
open(sys.argv[1], "wb").write(out)
held = bytes(out).replace(b"\r\n", b"\r").replace(b"\r", b"\r\n")
if not held.endswith(b"\r\n"):
    held += b"\r\n"  # the last line is ended too
open(sys.argv[2], "wb").write(held)
table = [bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
         for b in range(256)]
text = "".join(table[b] for b in held).replace("\r\n", "\n")
open(sys.argv[3], "wb").write(text.encode("utf-8"))
PY

    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
        "$program" "$work/text.txt" >"$work/output" 2>&1 &
    pid=$!
    findMainWindow
    sleep 0.5
    xdotool key ctrl+a ctrl+c
    sleep 0.5

    read_as() { # NAME COMMAND...: what another program reads, compared
        local name=$1
        shift
        if ! "$@" >"$work/got" 2>"$work/err"; then
            fail "$name: $(cat "$work/err")"
        elif ! cmp -s "$work/got" "$work/wanted"; then
            fail "$name: $(stat -c %s "$work/got") bytes, not the $(stat -c %s "$work/wanted") wanted ($(cmp "$work/got" "$work/wanted" 2>&1 | head -n 1))"
        else
            echo "ok: $name"
        fi
    }
    xclip -o -selection clipboard -t TARGETS >"$work/targets" || true
    grep -qx 'application/x-tavrinel-bytes' "$work/targets" || fail "no own type in $(tr '\n' ' ' <"$work/targets")"
    if xclip -o -selection clipboard -t application/x-tavrinel-bytes >"$work/own" &&
        cmp -s "$work/own" "$work/held"; then
        echo "ok: the own type holds the exact bytes"
    else
        fail "the own type: $(stat -c %s "$work/own") bytes, not the $(stat -c %s "$work/held") held"
    fi
    read_as "xclip, UTF8_STRING" xclip -o -selection clipboard -t UTF8_STRING
    read_as "xclip, text/plain" xclip -o -selection clipboard -t text/plain
    read_as "xsel" xsel --clipboard --output

    # The text changes: typed over, the selection gone; the clipboard keeps
    # what was copied.
    xdotool type --delay 20 'typed'
    sleep 0.3
    read_as "xclip after the text changed" xclip -o -selection clipboard
    xdotool key ctrl+a
    sleep 0.3
    if [ "$(xclip -o -selection clipboard -t application/x-tavrinel-bytes | head -c 5)" != "$(head -c 5 "$work/held")" ]; then
        fail "Select All changed the clipboard"
    fi

    if [ -s "$work/output" ]; then
        echo "the program printed:" >&2
        cat "$work/output" >&2
        failures=$((failures + 1))
    fi
    return "$failures"
}

underXvfb "$@"
