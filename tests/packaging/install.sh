#!/usr/bin/env bash
# Installs the build tree into a scratch DESTDIR and checks the result.
# Usage: install.sh BUILD_DIR SCRATCH_DIR [CONFIG]
set -euo pipefail
build=$1
scratch=$2
config=${3:-}
here=$(dirname "$0")
rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr ${config:+--config "$config"} >"$scratch/install.log"
"$here/check_tree.sh" "$scratch/root" /usr

# Nothing else of the project (libraries, headers, tests) may be installed.
stray=$(cd "$scratch/root" && find . -type f) || exit 1
stray=$(grep -v -E '^\./usr/(bin/tavrinel|share/(applications|metainfo|icons/hicolor|doc/tavrinel)/|share/man/man1/tavrinel\.1\.gz$)' <<<"$stray" || true)
if [ -n "$stray" ]; then
    echo "FAIL: files installed outside the program's places:" >&2
    echo "$stray" >&2
    exit 1
fi
