#!/usr/bin/env bash
# Installs what building and running the program need (Debian 12, Ubuntu 24.04
# or later), configures build/ and builds the program alone. Tests and
# benchmarks are configured only where their libraries are installed
# (scripts/check.sh installs them). Arguments go to CMake's configure step.
#   JOBS=N builds with N jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
. scripts/progress.sh

install_missing "${build_packages[@]}"
step "Configuring build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=NOTICE "$@"
step "Building build/tavrinel"
# A progress line every few seconds; the compiler's whole output is in build/build.log.
if ! cmake --build build --target tavrinel -j"${JOBS:-$(nproc)}" 2>&1 |
    follow build/build.log '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' 5; then
    grep -E -B2 -A8 'error|Error' build/build.log | head -n 60 >&2 || tail -n 40 build/build.log >&2
    echo "The build failed; the whole output is in build/build.log" >&2
    exit 1
fi
step_done
