#!/usr/bin/env bash
# make-fixtures.sh: writes the small pages of other coders that the decode
# suite reads (tests/decode/fixtures).  Needs netpbm and mgetty-fax.
#   lines-ending-black.pbm   a 200 x 24 picture whose lines end black
#   lines-ending-black.g3    it coded by mgetty's pbm2g3 (raw T.4, a white
#                            run 0 behind every line that ends black)
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)/fixtures
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pbmtext -builtin fixed "rastel 0 runs" > "$tmp/words.pbm"
pnmpad -width 172 -height 24 "$tmp/words.pbm" > "$tmp/text.pbm"
pbmmake -black 28 24 > "$tmp/edge.pbm"
pnmcat -lr "$tmp/text.pbm" "$tmp/edge.pbm" | pnmtopnm > "$dir/lines-ending-black.pbm"
pbm2g3 -w 200 "$dir/lines-ending-black.pbm" > "$dir/lines-ending-black.g3"
