#!/bin/sh
# wine-grey.sh TOOL PREFIX OUT.png REFERENCE.png
# Draws the sample page reduced to a third in grey with the cross-built tool
# under Wine on a 16-bit Xvfb screen, and checks that its pixels are those
# of REFERENCE (the native build's picture of the same view).
set -eu
tool=$1 prefix=$2 out=$3 reference=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -f "$out"
"$root/tests/render-screens/run-on-screen.sh" 1024x768x16 "$prefix" "$tool" \
  render "$root/samples/page-t6.tif" --scale 1/3 --grey -o "$out"
pngtopnm "$out" >"$out.pgm"
pngtopnm "$reference" >"$out.reference.pgm"
cmp "$out.pgm" "$out.reference.pgm"
echo "grey view under Wine matches the native one"
