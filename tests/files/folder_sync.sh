#!/usr/bin/env bash
# Syncs that fail, made to fail for real by the kernel's system-call fault
# injection under strace: a failed sync of the folder after the rename is
# reported (the new bytes are in place, Modified clears), a failed sync of the
# new file or a failed write back during a large save keeps the old one with
# the usual message; the emergency copy's folder is synced after the copy.
#   folder_sync.sh SAVE_ONCE
set -euo pipefail
saveOnce=$1
if ! command -v strace >/dev/null; then
    echo "strace is not installed (scripts/packages.sh installs it)" >&2
    exit 1
fi
# LeakSanitizer cannot run under ptrace; the sanitizer build's other checks still do.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A save's syncs, in order: the new file (1), then its folder after the rename (2).
saveFailingSync() { # which sync fails
    printf 'old\r\n' >"$work/doc.txt"
    strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when="$1" \
        "$saveOnce" "$work/doc.txt" "new text"
}

out=$(saveFailingSync 2)
want="The file was saved, but the system could not make sure that it is on the disk (I/O error 5): the new text may not survive a power cut.
modified 0"
[ "$out" = "$want" ] || fail "folder sync: said $out"
[ "$(cat "$work/doc.txt")" = "new text" ] || fail "folder sync: the file holds $(cat "$work/doc.txt")"

out=$(saveFailingSync 1)
[ "$out" = "$(printf 'I/O error 5.\nmodified 1')" ] || fail "file sync: said $out"
[ "$(cat "$work/doc.txt")" = "$(printf 'old\r')" ] || fail "file sync: the old file changed"
[ "$(ls -A "$work")" = doc.txt ] || fail "file sync: left $(ls -A "$work")"

# A large save keeps its cache flowing to the disk as it writes, and waits
# for what lies behind: a write back that fails there fails the save (the
# wait consumes the error, which the fsync would not see again).
printf 'old\r\n' >"$work/doc.txt"
out=$(strace -f -qq -o /dev/null -e trace=sync_file_range -e inject=sync_file_range:error=EIO \
    "$saveOnce" --large 80 "$work/doc.txt")
[ "$out" = "$(printf 'I/O error 5.\nmodified 1')" ] || fail "write back: said $out"
[ "$(cat "$work/doc.txt")" = "$(printf 'old\r')" ] || fail "write back: the old file changed"
[ "$(ls -A "$work")" = doc.txt ] || fail "write back: left $(ls -A "$work")"

# The copy, then a sync of the folder that holds its name.
mkdir "$work/home"
strace -qq -o "$work/trace" -e trace=openat,fsync \
    "$saveOnce" --emergency "$work/doc.txt" "unsaved" "$work/home" >"$work/name"
[ "$(cat "$work/name")" = "$work/doc.txt.save" ] || fail "emergency copy: went to $(cat "$work/name")"
# The folder the copy is made in (the descriptor its name is created at) is
# synced after it.
synced=$(awk '
    /^openat\([0-9]+, "doc\.txt\.save", .*O_CREAT/ { sub(/^openat\(/, ""); split($0, at, ","); fd = at[1]; next }
    fd != "" && $0 ~ "^fsync\\(" fd "\\) *= 0" { print "yes"; exit }' "$work/trace")
[ "$synced" = yes ] ||
    fail "emergency copy: its folder was not synced: $(grep -E 'openat|fsync' "$work/trace" | tail -4)"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "A failed folder sync is reported with the new bytes in place; a failed file sync or write back keeps the old file; the emergency copy's folder is synced."
