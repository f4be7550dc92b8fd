#!/usr/bin/env bash
# Installs every test tool, builds and runs every test: the normal build, the
# same tests under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, then a bounded run of every fuzz target from its seed corpus.
#   FUZZ_SECONDS=60 (default) how long each fuzz target runs; 0 skips fuzzing.
#   SKIP_SANITIZERS=1 skips the sanitizer build.
#   JOBS=N builds and tests with N jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
. scripts/progress.sh
jobs=${JOBS:-$(nproc)}

# build DIR CMAKE-OPTIONS...: configures and builds, showing a progress line
# every few seconds; the compiler's whole output stays in DIR/build.log. A
# warning fails the build as an error does.
build() {
    local dir=$1
    shift
    step "Configuring $dir"
    cmake -S . -B "$dir" --log-level=NOTICE "$@"
    step "Building $dir"
    if ! cmake --build "$dir" -j"$jobs" 2>&1 | follow "$dir/build.log" '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' 5; then
        grep -E -B2 -A8 'error|Error' "$dir/build.log" | head -n 60 >&2 || tail -n 40 "$dir/build.log" >&2
        echo "Build of $dir failed; the whole output is in $dir/build.log" >&2
        exit 1
    fi
    if grep -q 'warning:' "$dir/build.log"; then
        echo "The build of $dir has $(grep -c 'warning:' "$dir/build.log") warning line(s) (above;" \
            "the whole output is in $dir/build.log): warnings fail the check" >&2
        exit 1
    fi
    step_done
}

# run_tests DIR CTEST-OPTIONS...: runs DIR's tests, each test's line shown as
# it ends; the ones that did not run are kept for the summary at the end.
skipped=()
run_tests() {
    local dir=$1 rc=0
    shift
    step "Testing $dir"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | follow "$dir/ctest.log" '.' 0 '^ +Start +[0-9]+: ' || rc=$?
    mapfile -t -O "${#skipped[@]}" skipped < <(skipped_tests "$dir/ctest.log" "$dir" | sed "s|^  |  $dir: |")
    if ((rc)); then
        show_skipped
        exit "$rc"
    fi
    step_done "$(grep -E '^[0-9]+% tests passed' "$dir/ctest.log" | tail -n 1)"
}
show_skipped() {
    ((${#skipped[@]})) || return 0
    echo "Skipped tests (${#skipped[@]}), each with its reason:"
    printf '%s\n' "${skipped[@]}"
}

install_missing "${build_packages[@]}" "${test_packages[@]}"

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVRINEL_BENCH=ON
run_tests build

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DTAVRINEL_BENCH=OFF \
        -DTAVRINEL_SANITIZE=address,undefined
    # The package is made from the normal build; one of a sanitizer build
    # would ship nothing anyone installs, so its checks run once, above.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
        run_tests build-asan -LE '^packaging$'
fi

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DTAVRINEL_FUZZ=ON -DTAVRINEL_WINDOWS=OFF -DTAVRINEL_BENCH=OFF -DBUILD_TESTING=OFF
    crashed=0
    for target in build-fuzz/fuzz/*_fuzz; do
        name=$(basename "$target")
        work=$(mktemp -d)
        log=build-fuzz/$name.log
        cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
        step "Fuzzing $name for ${fuzz_seconds}s"
        status=0
        # libFuzzer's status lines ("#N ... cov: N ft: N"), one each 10 s.
        "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix="build-fuzz/$name-" "$work" 2>&1 | follow "$log" '^#[0-9]+' 10 || status=$?
        rm -rf "$work"
        # libFuzzer's last status line holds the coverage ("cov: N ft: N corp: N/..").
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 || true)
        cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
        features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
        corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
        crashes=$(grep -c 'Test unit written to' "$log" || true)
        if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
        summary="${runs:-?} runs, coverage ${cov:-?} edges (${features:-?} features, ${corpus:-?} inputs), $crashes crashes"
        if [ "$crashes" -ne 0 ]; then
            grep -E -A30 '^==[0-9]+==|Test unit written to|^SUMMARY' "$log" | head -n 60 >&2
            echo "<== $step_title: FAILED after $((SECONDS - step_start)) s, $summary; the whole output is in $log" >&2
            step_title=
            crashed=1
        else
            step_done "$summary"
        fi
    done
    if [ "$crashed" -ne 0 ]; then
        show_skipped
        exit 1
    fi
fi
show_skipped
echo "All checks passed."
