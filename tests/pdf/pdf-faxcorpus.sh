#!/usr/bin/env bash
# pdf-faxcorpus.sh TOOL WORK: every T.6 page of the independent-encoder
# fax corpus (RASTEL_FAXCORPUS, made by scripts/make-fax-corpus.sh) goes
# into a PDF with its coded bytes copied as they stand, and poppler shows
# exactly the coder's source picture: the copied data of Ghostscript,
# libtiff, spandsp and the others is read by another decoder than ours.
set -euo pipefail
tool=${1:?usage: pdf-faxcorpus.sh TOOL WORK}
work=${2:?}
corpus=${RASTEL_FAXCORPUS:-}
if [ -z "$corpus" ] || [ ! -f "$corpus/manifest.tsv" ]; then
  echo "RASTEL_FAXCORPUS is not set: not running pdf_faxcorpus; make the set with" \
    "scripts/make-fax-corpus.sh DIR and export RASTEL_FAXCORPUS=DIR (scripts/test.sh does both)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
pages=0 copied=0
while IFS=$'\t' read -r name src _; do
  f=$corpus/$name.tif
  [ -f "$f" ] || continue
  tiffinfo "$f" 2>/dev/null | grep -q 'Compression Scheme: CCITT Group 4' || continue
  out=$("$tool" convert "$f" --pdf-date 2027-01-02T03:04:05 -o page.pdf 2>&1) ||
    { echo "FAIL: $name: $out" >&2; exit 1; }
  grep -q 'copied as coded' <<<"$out" && copied=$((copied + 1))
  read -r xppi yppi < <(pdfimages -list page.pdf | awk 'NR == 3 { print $13, $14 }')
  pdftoppm -mono -rx "$xppi" -ry "$yppi" page.pdf shown
  # Pages coded wider than their ImageWidth show the left columns.
  width=$(pamfile shown-1.pbm | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1/')
  pamcut -width "$width" "$corpus/$src" >source.pbm 2>/dev/null
  cmp -s shown-1.pbm source.pbm || { echo "FAIL: $name: poppler shows other pixels" >&2; exit 1; }
  rm -f shown-*.pbm
  pages=$((pages + 1))
done < <(tail -n +2 "$corpus/manifest.tsv")
echo "$pages T.6 pages ($copied copied as coded) show their source pixels"
[ "$pages" -gt 0 ] && [ "$copied" -gt 0 ] || { echo "FAIL: no T.6 page copied" >&2; exit 1; }
echo "the fax corpus reads back right from PDF"
