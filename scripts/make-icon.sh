#!/usr/bin/env bash
# Draws the Windows icon, packaging/windows/tolvane.ico, from the project's
# own picture, packaging/tolvane.svg, at the sizes Explorer asks for. Run it
# after changing the picture and commit both; the build uses the .ico as it is.
# Needs rsvg-convert and icotool (apt-get install librsvg2-bin icoutils).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 20 24 32 40 48 64 256; do
    rsvg-convert -w "$size" -h "$size" packaging/tolvane.svg -o "$work/$size.png"
    pngs+=("$work/$size.png")
done
# The largest is kept as PNG inside the icon, as Windows does since Vista.
icotool -c -o packaging/windows/tolvane.ico "${pngs[@]:0:7}" -r "${pngs[7]}"
echo "wrote packaging/windows/tolvane.ico"
