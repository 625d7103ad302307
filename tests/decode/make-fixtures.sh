#!/usr/bin/env bash
# make-fixtures.sh: writes the small pages of other coders that the decode
# suites read (tests/decode/fixtures).  Needs netpbm, mgetty-fax,
# Ghostscript, libspandsp-dev and libtiff-dev.
#   lines-ending-black.pbm   a 200 x 24 picture whose lines end black
#   lines-ending-black.g3    it coded by mgetty's pbm2g3 (raw T.4, a white
#                            run 0 behind every line that ends black)
#   damage.pbm               a 432-pixel page of text and a dithered band,
#                            with black edges
#                            the page of the damage table
#   damage-pbmtog3.g3        it coded by netpbm's pbmtog3 (T.4 1-D)
#   damage-gs-k0.g3          by Ghostscript's CCITTFaxEncode, K=0, EOLs
#   damage-gs-k4.g3          the same, K=4 (T.4 2-D), EOLs
#   damage-gs-rle.mh         the same, K=0, no EOLs, rows on byte boundaries
#                            (modified Huffman)
#   damage-spandsp-1d.g3     by spandsp's coder, T.4 1-D (first bit of a
#   damage-spandsp-2d.g3     byte in its least significant bit), and 2-D
# The pbmtog3 and Ghostscript streams hold the first bit of a byte in its
# most significant bit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$here/fixtures
fc=$here/../faxcorpus
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pbmtext -builtin fixed "rastel 0 runs" > "$tmp/words.pbm"
pnmpad -width 172 -height 24 "$tmp/words.pbm" > "$tmp/text.pbm"
pbmmake -black 28 24 > "$tmp/edge.pbm"
pnmcat -lr "$tmp/text.pbm" "$tmp/edge.pbm" | pnmtopnm > "$dir/lines-ending-black.pbm"
pbm2g3 -w 200 "$dir/lines-ending-black.pbm" > "$dir/lines-ending-black.g3"

# The damage page: two lines of text over a band of dithered grey, between
# black edges, so that no row is blank and a blank row is a replaced one.
pbmtext -builtin fixed "Damaged pages keep every good line" > "$tmp/l1.pbm"
pbmtext -builtin fixed "0123456789 at its own place, counted" > "$tmp/l2.pbm"
pnmcat -tb "$tmp/l1.pbm" "$tmp/l2.pbm" | pnmpad -white -width 430 > "$tmp/words2.pbm"
pgmramp -lr 430 16 | pgmtopbm -fs > "$tmp/band.pbm"
pnmcat -tb "$tmp/words2.pbm" "$tmp/band.pbm" | pnmpad -black -left 1 -right 1 | pnmtopnm \
  > "$dir/damage.pbm"
pbmtog3 -nofixedwidth "$dir/damage.pbm" > "$dir/damage-pbmtog3.g3" 2>/dev/null
# Ghostscript reads a plain header: P4, width and height on their own lines.
read -r w h < <(sed -n 2p "$dir/damage.pbm")
{ printf 'P4\n%s %s\n' "$w" "$h"; tail -c $(((w + 7) / 8 * h)) "$dir/damage.pbm"; } > "$tmp/plain.pbm"
gsenc() { # out K EndOfLine EncodedByteAlign EndOfBlock
  gs -q -dSAFER --permit-file-read="$tmp/" --permit-file-write="$dir/" -dNODISPLAY -dNOPAUSE \
     -dBATCH -sSrc="$tmp/plain.pbm" -sOut="$1" -dW="$w" -dH="$h" -dK="$2" -dEOL="$3" -dAlign="$4" \
     -dEOB="$5" "$fc/encode-pbm.ps"
}
gsenc "$dir/damage-gs-k0.g3" 0 true false true
gsenc "$dir/damage-gs-k4.g3" 4 true false true
gsenc "$dir/damage-gs-rle.mh" 0 false true false
cc -O2 -w -o "$tmp/spandsp-encode" "$fc/spandsp-encode.c" $(pkg-config --cflags --libs spandsp libtiff-4)
"$tmp/spandsp-encode" t4-1d 3.85 0 "$dir/damage.pbm" "$dir/damage-spandsp-1d.g3"
"$tmp/spandsp-encode" t4-2d 7.7 0 "$dir/damage.pbm" "$dir/damage-spandsp-2d.g3"
rm -f "$dir"/*.in.tif
