#!/bin/sh
# wine-workflows.sh TOOL.exe OUTDIR
# The convert workflows of the cross-built tool under Wine: pages of two
# files combined into one multi-page file, blank pages left out, one file
# per page from a name template, pipes through standard input and output,
# a PBM scan in, worker processes,
# and a page missing from a selection (no
# file written).  Every output is read back natively by libtiff and netpbm
# and compared with the source pages.
set -eu
tool=$1 out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
run() { "$root/scripts/wine-run" "$tool" "$@"; }
two=$root/samples/two-pages.tif t6=$root/samples/page-t6.tif
rm -rf "$out" && mkdir -p "$out"
# page FILE N: the pixels of page N of FILE as netpbm reads it.
page() { tiffcp "$1,$(($2 - 1))" "$out/one.tif" && tifftopnm -quiet "$out/one.tif"; }
same() {
  page "$1" "$2" >"$out/a.pnm"; page "$3" "$4" >"$out/b.pnm"
  cmp -s "$out/a.pnm" "$out/b.pnm" || { echo "FAIL: $1 page $2 is not $3 page $4"; exit 1; }
}
clean() { err=$(tiffinfo "$1" 2>&1 >/dev/null); [ -z "$err" ] || { echo "FAIL: tiffinfo $1: $err"; exit 1; }; }

run convert "$two" "$t6" -o "$out/all.tif" >/dev/null
clean "$out/all.tif"
same "$out/all.tif" 1 "$two" 1; same "$out/all.tif" 2 "$two" 2; same "$out/all.tif" 3 "$t6" 1
tiffinfo "$out/all.tif" | grep -q "Page Number: 2-3" || { echo "FAIL: no PageNumber"; exit 1; }

run convert "$two" "$t6" --drop-blank -o "$out/kept.tif" | grep -q "page 2: blank, left out"
clean "$out/kept.tif"; same "$out/kept.tif" 2 "$t6" 1

run convert "$two" --split -o "$out/p%02d.tif" >/dev/null
clean "$out/p02.tif"; same "$out/p02.tif" 1 "$two" 2

# Through standard input and output.
run convert - "$t6" -o - <"$two" >"$out/piped.tif" 2>/dev/null
clean "$out/piped.tif"; same "$out/piped.tif" 2 "$two" 2; same "$out/piped.tif" 3 "$t6" 1
run render - --page 2 --format pbm -o - <"$two" >"$out/piped.pbm" 2>/dev/null
page "$two" 2 | pnmtopnm -plain >"$out/a.pnm"
pnmtopnm -plain "$out/piped.pbm" >"$out/b.pnm"
cmp -s "$out/a.pnm" "$out/b.pnm" || { echo "FAIL: render through a pipe"; exit 1; }

# A scan in: a PBM page becomes a T.6 page of the same pixels.
tifftopnm -quiet "$t6" >"$out/scan.pbm"
run convert "$out/scan.pbm" --dpi 300 -o "$out/scan.tif" >/dev/null
clean "$out/scan.tif"; same "$out/scan.tif" 1 "$t6" 1
tiffinfo "$out/scan.tif" | grep -q "Resolution: 300, 300" || { echo "FAIL: scan resolution"; exit 1; }

# Worker processes: the same list, messages and status as one process.
files="$two $t6 $root/samples/page.ps $two $root/samples/page-t4-2d.tif $two"
for args in "blank" "info --json"; do
  s1=0; s3=0
  run $args -j 1 $files >"$out/j1.out" 2>"$out/j1.err" || s1=$?
  run $args -j 3 $files >"$out/j3.out" 2>"$out/j3.err" || s3=$?
  [ "$s1" = 1 ] && [ "$s3" = 1 ] && cmp -s "$out/j1.out" "$out/j3.out" && cmp -s "$out/j1.err" "$out/j3.err" ||
    { echo "FAIL: $args -j 3 differs from -j 1"; exit 1; }
done
run convert -q -j 1 $two $t6 $two -o "$out/c1.tif"
run convert -q -j 3 $two $t6 $two -o "$out/c3.tif"
cmp -s "$out/c1.tif" "$out/c3.tif" || { echo "FAIL: convert -j 3 differs from -j 1"; exit 1; }
clean "$out/c3.tif"; same "$out/c3.tif" 3 "$t6" 1; same "$out/c3.tif" 5 "$two" 2

# Every page by default, pages chosen per input, the tags of each page
# carried (read back by tiffdump).
cp "$two" "$out/tagged.tif"
tiffset -d 0 -s 270 "first page" "$out/tagged.tif"; tiffset -d 1 -s 274 6 "$out/tagged.tif"
run convert "$out/tagged.tif" --pages 2,1 "$t6:1" -o "$out/join.tif" >/dev/null
clean "$out/join.tif"; same "$out/join.tif" 1 "$out/tagged.tif" 2; same "$out/join.tif" 2 "$two" 1
same "$out/join.tif" 3 "$t6" 1
tiffdump "$out/join.tif" >"$out/dump"
[ "$(grep -c 'SubFileType (254) LONG (4) 1<2>' "$out/dump")" = 3 ] &&
  grep -q 'ImageDescription (270) ASCII (2) 11<first page' "$out/dump" &&
  grep -q 'Orientation (274) SHORT (3) 1<6>' "$out/dump" &&
  grep -q 'Software (305) ASCII (2) 13<rastel 1.0.0' "$out/dump" ||
  { echo "FAIL: tags not carried"; cat "$out/dump"; exit 1; }
# Salvage: a page that is not black and white left out with --keep-going.
convert -size 40x30 xc:red -type TrueColor -depth 8 "$out/rgb.tif"
tiffcp "$two" "$out/rgb.tif" "$out/mixed.tif"
status=0; run convert "$out/mixed.tif" -o "$out/none.tif" 2>"$out/err" >/dev/null || status=$?
[ "$status" = 1 ] && [ ! -e "$out/none.tif" ] && grep -q -- "--keep-going writes" "$out/err" ||
  { echo "FAIL: mixed file without --keep-going"; cat "$out/err"; exit 1; }
status=0; run convert "$out/mixed.tif" --keep-going -o "$out/kept2.tif" 2>"$out/err" >/dev/null || status=$?
[ "$status" = 1 ] && grep -q "page 3 is not black and white (RGB, 3 samples of 8 bits); left out" "$out/err" ||
  { echo "FAIL: --keep-going: status $status"; cat "$out/err"; exit 1; }
clean "$out/kept2.tif"; same "$out/kept2.tif" 2 "$two" 2

status=0; run convert --pages 2 "$two" "$t6" -o "$out/bad.tif" 2>"$out/err" >/dev/null || status=$?
[ "$status" = 1 ] && grep -q "there is no page 2 (the file has 1)" "$out/err" && [ ! -e "$out/bad.tif" ] ||
  { echo "FAIL: missing page: status $status"; cat "$out/err"; exit 1; }
echo "convert workflows under Wine read back right"
