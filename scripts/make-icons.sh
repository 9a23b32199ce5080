#!/usr/bin/env bash
# Draws the icons from the final screen: the program itself draws the whole
# figure headless and writes its pages, and page 0 is cut to a square (in
# the original screen's proportions, a pixel being 1.2 times taller than
# wide) and scaled to each icon size. The small sizes show the rosette
# only, brightened, so that its dots do not fade to grey.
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
# size  crop (W x H + X + Y of the 320 x 200 page)  brightness (white point)
while read -r size crop white; do
  convert "$work/pages/page0.png" -type TrueColor -crop "$crop" +repage \
    -filter Box -resize "${size}x${size}!" -level "0,${white}%" \
    -strip -define png:exclude-chunks=date,time "PNG24:$out/starburst-$size.png"
done <<'SIZES'
16  120x100+100+50 45
32  120x100+100+50 45
48  120x100+100+50 45
64  240x200+40+0   55
128 240x200+40+0   70
256 240x200+40+0   100
192 240x200+40+0   100
512 240x200+40+0   100
SIZES
