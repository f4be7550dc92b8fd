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
jobs=${JOBS:-$(nproc)}

# build DIR CMAKE-OPTIONS...: configures and builds quietly; the compiler's
# output stays in DIR/build.log, and its warnings are shown.
build() {
    local dir=$1
    shift
    echo "Building $dir"
    cmake -S . -B "$dir" --log-level=NOTICE "$@"
    if ! cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1; then
        grep -E -B2 -A8 'error|Error' "$dir/build.log" | head -n 60 >&2 || tail -n 40 "$dir/build.log" >&2
        echo "Build of $dir failed; the whole output is in $dir/build.log" >&2
        exit 1
    fi
    grep -E 'warning:' "$dir/build.log" >&2 || true
}

install_missing "${build_packages[@]}" "${test_packages[@]}"

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVRINEL_BENCH=ON
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DTAVRINEL_BENCH=OFF \
        -DTAVRINEL_SANITIZE=address,undefined
    # The package is made from the normal build; one of a sanitizer build
    # would ship nothing anyone installs, so its checks run once, above.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
        ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE '^packaging$'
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
        status=0
        "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix="build-fuzz/$name-" "$work" >"$log" 2>&1 || status=$?
        rm -rf "$work"
        # libFuzzer's last status line holds the coverage ("cov: N ft: N corp: N/..").
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 || true)
        cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
        features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
        corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
        crashes=$(grep -c 'Test unit written to' "$log" || true)
        if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
        echo "$name: ${runs:-?} runs in ${fuzz_seconds}s, coverage ${cov:-?} edges" \
            "(${features:-?} features, ${corpus:-?} inputs), $crashes crashes"
        if [ "$crashes" -ne 0 ]; then
            grep -E -A30 '^==[0-9]+==|Test unit written to|^SUMMARY' "$log" | head -n 60 >&2
            echo "$name failed; its whole output is in $log" >&2
            crashed=1
        fi
    done
    [ "$crashed" -eq 0 ] || exit 1
fi
echo "All checks passed."
