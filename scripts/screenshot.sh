#!/usr/bin/env bash
# Draws the windows for the documentation under a private Xvfb display:
# docs/screenshots/{main-window,find-window,message,progress-window,save-question,contact-window}.png.
#   scripts/screenshot.sh [BUILD=build] [OUTPUT=docs/screenshots]
# Needs a configured build (scripts/setup.sh) and xvfb-run (xvfb, xauth).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
output=${2:-docs/screenshots}

cmake --build "$build" --target screenshots -j"$(nproc)"
# A scratch home keeps the user's own settings out of the picture.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$build/tools/screenshots" "$output"
