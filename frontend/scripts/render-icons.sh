#!/usr/bin/env bash
# Renders every icon from the one master drawing, assets/icons/icon.svg. The results are
# committed, so building never needs this script; run it after changing the drawing.
# Needs rsvg-convert (Debian package librsvg2-bin) and node.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
master="$root/assets/icons/icon.svg"
icons="$root/assets/icons"
public="$root/frontend/public"

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }

render() { rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio "$master" --output "$2"; }

render 32 "$public/favicon.png"
render 512 "$public/logo.png"
render 32 "$icons/32x32.png"
render 128 "$icons/128x128.png"
render 256 "$icons/128x128@2x.png"
render 512 "$icons/512x512.png"

# The desktop window's default icon: the favicon's pixels as raw RGBA, so the program
# needs no image decoder to draw it.
node --input-type=module -e '
import { readFileSync, writeFileSync } from "node:fs";
import { decodeRgba } from "'"$root"'/frontend/scripts/png.mjs";
const { width, height, pixels } = decodeRgba(readFileSync(process.argv[1]));
if (width !== 32 || height !== 32) throw new Error(`favicon is ${width}x${height}, not 32x32`);
writeFileSync(process.argv[2], pixels);
' "$public/favicon.png" "$icons/32x32.rgba"

echo "icons rendered from $master"
