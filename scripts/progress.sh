# What a person sees while setup.sh and check.sh run: a line as each step
# starts, one with its time as it ends, and never more than about 10 s without
# a line. Sourced by setup.sh and check.sh (after packages.sh).

step_title=
step_start=0

# step TITLE: the step TITLE starts (and the one before it, if open, ends).
step() {
    [ -z "$step_title" ] || step_done
    step_title=$1
    step_start=$SECONDS
    echo "==> $step_title"
}

# step_done [NOTE]: the open step ended well.
step_done() {
    echo "<== $step_title: done in $((SECONDS - step_start)) s${1:+, $1}"
    step_title=
}

# A step still open when the script stops has failed.
step_failed() {
    local rc=$?
    if [ -n "$step_title" ] && [ "$rc" -ne 0 ]; then
        echo "<== $step_title: FAILED after $((SECONDS - step_start)) s (status $rc)" >&2
    fi
}
trap step_failed EXIT

# follow LOG SHOWN [EVERY [HIDDEN]]: copies its input into LOG and prints the
# lines matching the regular expression SHOWN and not HIDDEN, at most one each
# EVERY seconds (default 0: all of them), and every line with a warning or an
# error. When nothing was printed for 10 s it prints the line that comes
# next, or says that the step is still at work.
follow() {
    local log=$1 shown=$2 every=${3:-0} hidden=${4:-} line pending= last=$SECONDS rc
    : >"$log"
    while :; do
        rc=0
        IFS= read -r -t 2 line || rc=$?
        if ((rc > 128)); then
            # Timed out: what came of a line so far waits for its end.
            pending+=$line
            if ((SECONDS - last >= 9)); then
                echo "    ... $step_title: still at work after $((SECONDS - step_start)) s"
                last=$SECONDS
            fi
            continue
        fi
        line=$pending$line
        pending=
        if ((rc)); then
            # The end of the input, maybe after a last line without its end.
            [ -z "$line" ] || printf '%s\n' "$line" >>"$log"
            return 0
        fi
        printf '%s\n' "$line" >>"$log"
        if [[ $line == *warning:* || $line == *error:* ]] ||
            { [[ $line =~ $shown ]] && ! [[ -n $hidden && $line =~ $hidden ]] &&
                ((SECONDS - last >= every)); } ||
            ((SECONDS - last >= 9)); then
            printf '    %s\n' "$line"
            last=$SECONDS
        fi
    done
}

# skipped_tests CTEST_OUTPUT BUILD_DIR: one line for each test that ctest's
# output (CTEST_OUTPUT) says did not run, with the reason the test gave: its
# line that says SKIP, else its last line, from BUILD_DIR's LastTest.log.
skipped_tests() {
    awk '
        FNR == NR {
            if (/^The following tests did not run:/) { list = 1; next }
            if (list && /^\t/) { line = $0; sub(/^[ \t]*[0-9]+ - /, "", line); kind = line
                sub(/ \([^()]*\)$/, "", line); sub(/^.* \(/, "", kind); sub(/\)$/, "", kind)
                skipped[line] = kind; order[++n] = line; next }
            list = 0; next
        }
        /^[0-9]+\/[0-9]+ Test: / { name = $3; out = ""; last = ""; reading = 0; next }
        /^Output:$/ { reading = 1; getline; next }
        /^<end of output>$/ { reading = 0; if (name in skipped) reason[name] = out != "" ? out : last; next }
        reading && NF { last = $0; if (toupper($0) ~ /SKIP/) out = $0 }
        END { for (i = 1; i <= n; i++) { t = order[i]
                print "  " t " (" skipped[t] "): " (reason[t] != "" ? reason[t] : "no reason given") } }
    ' "$1" "$2/Testing/Temporary/LastTest.log" 2>/dev/null
}
