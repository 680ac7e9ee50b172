#!/usr/bin/env bash
# Draws the product mark and packs it into kavro_tunnel.ico: 16, 24, 32 and
# 48 pixels as 32-bit bitmaps, 64, 128 and 256 pixels as PNG images. The
# mark is a tunnel arch with a gateway light on a blue rounded square.
#   host/resources/make_icon.sh     (needs ImageMagick and icoutils)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The master at 4× the largest size, so every reduction is a clean downscale.
convert -size 1024x1024 xc:none \
  -fill '#2D7FF9' -draw 'roundrectangle 48,48 975,975 200,200' \
  -fill white -draw 'circle 512,530 512,194' \
  -fill '#2D7FF9' -draw 'circle 512,530 512,306' -draw 'rectangle 170,531 854,880' \
  -fill white -draw 'rectangle 176,530 288,800' -draw 'rectangle 736,530 848,800' \
  -fill white -draw 'circle 512,640 512,716' \
  "$work/master.png"

args=()
for size in 16 24 32 48 64 128 256; do
  convert "$work/master.png" -filter Lanczos -resize ${size}x${size} -define png:color-type=6 "PNG32:$work/$size.png"
  if [ "$size" -le 48 ]; then args+=("$work/$size.png"); else args+=("--raw=$work/$size.png"); fi
done
icotool -c -o "$here/kavro_tunnel.ico" "${args[@]}"
cp "$work/256.png" "$here/kavro_tunnel_256.png"
icotool -l "$here/kavro_tunnel.ico"
