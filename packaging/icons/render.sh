#!/bin/sh
# Renders the application icon's PNG sizes from quorvalent.svg (ffmpeg with
# its librsvg decoder). The PNGs are committed; run this after changing the
# drawing.
set -eu
cd "$(dirname "$0")"
for size in 32 128 256; do
    ffmpeg -hide_banner -loglevel error -y -width "$size" -height "$size" -i quorvalent.svg \
        -frames:v 1 -pix_fmt rgba "${size}x${size}.png"
done
