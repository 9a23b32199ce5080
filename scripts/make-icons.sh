#!/usr/bin/env bash
# Draws the icons from the final screen: the program itself draws the whole
# figure headless and writes its pages, and page 0 is cut to a square (in
# the original screen's proportions, a pixel being 1.2 times taller than
# wide). The large sizes are that square scaled down. The small ones are a
# mark of the figure on a transparent background, since its dots fade to a
# blur there: the light blue fans, smoothed until each is one petal, and the
# light red rosette at their centre, each cut where it is dense enough.
#   scripts/make-icons.sh [PROGRAM] [OUT_DIR]
# PROGRAM defaults to build/starburst, OUT_DIR to data/icons (committed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$(realpath "${1:-$root/build/starburst}")"
out="$(realpath -m "${2:-$root/data/icons}")"
command -v convert >/dev/null || { echo "make-icons.sh: needs ImageMagick's convert" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 3056 /dev/zero | tr '\0' x | "$program" --headless --pages "$work/pages" >/dev/null

mkdir -p "$out"
square() { convert "$work/pages/page0.png" -type TrueColor -crop 240x200+40+0 +repage "$@"; }

# The mark: each colour of the figure alone, white on black, smoothed and
# cut at a share of its densest place, then laid on nothing in its colour.
square -filter Box -resize 240x240! "$work/square.png"
layer() {  # colour, the other colour, smoothing, cut (percent)
  convert "$work/square.png" -fill black -opaque "$2" -fill white +opaque black \
    -colorspace Gray -blur "0x$3" -auto-level -threshold "$4%" "$work/mask.png"
  convert -size 240x240 "xc:$1" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
    "$work/layer-$1.png"
}
layer '#5555FF' '#FF5555' 8 15
layer '#FF5555' '#5555FF' 8 50
convert "$work/layer-#5555FF.png" "$work/layer-#FF5555.png" -compose Over -composite \
  "$work/mark.png"
for size in 16 32 48; do
  convert "$work/mark.png" -filter Box -resize "${size}x${size}!" \
    -strip -define png:exclude-chunks=date,time "PNG32:$out/starburst-$size.png"
done

# The whole figure on black, brightened where it is scaled down the most.
# size  brightness (white point)
while read -r size white; do
  square -filter Box -resize "${size}x${size}!" -level "0,${white}%" \
    -strip -define png:exclude-chunks=date,time "PNG24:$out/starburst-$size.png"
done <<'SIZES'
64  55
128 70
256 100
192 100
512 100
SIZES
