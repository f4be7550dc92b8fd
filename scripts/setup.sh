#!/usr/bin/env bash
# Installs what building and running the program need (Debian 12, Ubuntu 24.04
# or later), configures build/ and builds the program alone. Tests and
# benchmarks are configured only where their libraries are installed
# (scripts/check.sh installs them). Arguments go to CMake's configure step.
#   JOBS=N builds with N jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

install_missing "${build_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=NOTICE "$@"
cmake --build build --target tavrinel -j"${JOBS:-$(nproc)}"
