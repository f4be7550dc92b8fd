#!/usr/bin/env bash
# Renders the PNG icons from tavrinel.svg. Run by hand after changing the SVG
# and commit the results: the build only installs them, so it needs no renderer.
# Uses rsvg-convert when present, else ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    mkdir -p "$size"
    out="$size/tavrinel.png"
    if command -v rsvg-convert >/dev/null; then
        rsvg-convert -w "$size" -h "$size" tavrinel.svg -o "$out"
    else
        # Rendered large and scaled down; ImageMagick's own SVG renderer gives
        # rough edges at small sizes otherwise. /usr/bin first: another
        # convert may shadow it on PATH.
        im=convert
        [ -x /usr/bin/convert ] && im=/usr/bin/convert
        "$im" -background none -density 576 tavrinel.svg -filter Lanczos -resize "${size}x${size}" \
            -strip -define png:exclude-chunks=date,time -depth 8 "PNG32:$out"
    fi
    echo "$out"
done
