#!/usr/bin/env bash
# make-samples.sh: renders samples/page.ps into the small sample pages that
# are committed under samples/, so that nobody needs Ghostscript to try the
# tool.  Run it again after changing page.ps and commit the results.
#   samples/page-t6.tif        T.6 (Group 4), one strip, 200 dpi
#   samples/page-t4-2d.tif     T.4 with two-dimensional coding, 128 rows a strip
#   samples/page-packbits.tif  PackBits, 256 rows a strip
#   samples/two-pages.tif      big-endian, T.4 one-dimensional, fill order
#                              least significant bit first: the page, then a
#                              blank page with a few specks of dust
# Needs ghostscript and libtiff-tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/samples}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg4 -r200 -sOutputFile="$tmp/page.tif" "$root/samples/page.ps"
# The blank page: the same size, three small specks.
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg4 -r200 -sOutputFile="$tmp/blank.tif" \
  -c '<< /PageSize [420 595] >> setpagedevice 100 300 0.6 0.6 rectfill 250 420 0.5 0.5 rectfill 300 80 0.6 0.6 rectfill showpage'

# Ghostscript stamps the time of the run; clear it so the committed files
# change only when the page does.
for f in "$tmp/page.tif" "$tmp/blank.tif"; do tiffset -s 306 "2026:01:01 00:00:00" "$f"; done

tiffcp -c g4 "$tmp/page.tif" "$out/page-t6.tif"
tiffcp -c g3:2d -r 128 "$tmp/page.tif" "$out/page-t4-2d.tif"
tiffcp -c packbits -r 256 "$tmp/page.tif" "$out/page-packbits.tif"
tiffcp -B -c g3 -f lsb2msb "$tmp/page.tif" "$tmp/blank.tif" "$out/two-pages.tif"
ls -l "$out"/*.tif
