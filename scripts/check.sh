#!/usr/bin/env bash
# Installs, builds and runs every test: the normal build, the same tests under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, then a
# bounded run of every fuzz target from its seed corpus.
#   FUZZ_SECONDS=60 (default) how long each fuzz target runs; 0 skips fuzzing.
#   SKIP_SANITIZERS=1 skips the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRINEL_BENCH=OFF \
        -DTAVRINEL_SANITIZE=address,undefined
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
        ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DTAVRINEL_FUZZ=ON -DTAVRINEL_WINDOWS=OFF -DTAVRINEL_BENCH=OFF -DBUILD_TESTING=OFF
    cmake --build build-fuzz -j"$jobs"
    for target in build-fuzz/fuzz/*_fuzz; do
        name=$(basename "$target")
        work=$(mktemp -d)
        cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
        echo "Fuzzing $name for ${fuzz_seconds}s"
        "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix="build-fuzz/$name-" "$work" 2>&1 | tail -n 12
        rm -rf "$work"
    done
fi
echo "All checks passed."
