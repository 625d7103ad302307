#!/usr/bin/env bash
# pdf-check.sh TOOL WORK SOURCE_DIR: the tool's PDF output read back by the
# peers.  Fax pages made by Ghostscript and libtiff from our own PostScript
# pages (text and a dithered page; 204 x 98 and 204 x 196; T.6 as
# Ghostscript writes it, LSB-first, min-is-black, T.4 two-dimensional,
# T.6 in many strips, Orientation 6) are converted, and:
#   - qpdf --check passes on every output;
#   - pdfimages -list shows one ccitt image per page at its size and resolution;
#   - pdftoppm -mono and Ghostscript's pngmono at the page's resolution give
#     exactly the pixels tifftopnm gives for every page;
#   - PDFBox Preflight says valid for --pdfa and invalid for a plain file;
#   - the file is no larger than img2pdf's from the same TIFF;
#   - bad input leaves nothing under the output's name.
set -euo pipefail
tool=${1:?usage: pdf-check.sh TOOL WORK SOURCE_DIR}
work=${2:?}
src=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
date=2027-01-02T03:04:05
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- the pages
gs_fax() { # ps resolution out
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg4 -r"$2" -sOutputFile="$3" "$1"
}
gs_fax "$src/samples/page.ps" 204x98 text-normal.tif
gs_fax "$src/samples/page.ps" 204x196 text-fine.tif
gs_fax "$src/scripts/dense-page.ps" 204x98 dense-normal.tif
gs_fax "$src/scripts/dense-page.ps" 204x196 dense-fine.tif
tiffcp -c g4 -f lsb2msb text-fine.tif lsb-fine.tif
tifftopnm text-normal.tif 2>/dev/null | pnmtotiff -g4 -minisblack -rowsperstrip 100000 -xresolution 204 -yresolution 98 \
  >black-normal.tif 2>/dev/null
tiffcp -c g3:2d dense-fine.tif t4-fine.tif
tiffcp -c g4 -r 64 text-fine.tif strips-fine.tif
tiffcp text-normal.tif dense-fine.tif lsb-fine.tif black-normal.tif t4-fine.tif strips-fine.tif \
  text-fine.tif dense-normal.tif fax.tif
pages=$(tiffinfo fax.tif 2>/dev/null | grep -c 'Image Width')
[ "$pages" = 8 ] || fail "the test fax has $pages pages"
# What each page of fax.tif is, for the checks below.
copies=(yes yes yes yes no no yes yes)  # T.6 in one strip, copied as it stands
xres=(204 204 204 204 204 204 204 204)
yres=(98 196 196 98 196 196 196 98)

tifftopnm fax.tif 2>/dev/null >fax.pnm
pnmsplit fax.pnm 'ref-%d.pbm' 2>/dev/null

# ---- the conversions
"$tool" convert fax.tif --pdf-date $date -o plain.pdf >plain.txt
"$tool" convert fax.tif --pdfa --pdf-date $date -o archive.pdf >archive.txt
grep -q "archive.pdf: 8 pages, PDF/A-1b" archive.txt || fail "$(cat archive.txt)"
grep -q "6 copied as coded" archive.txt || fail "T.6 pages not copied: $(cat archive.txt)"

for f in plain.pdf archive.pdf; do
  qpdf --check "$f" >qpdf.txt 2>&1 || fail "qpdf --check $f: $(cat qpdf.txt)"
  grep -q 'No syntax or stream encoding errors' qpdf.txt || fail "qpdf --check $f: $(cat qpdf.txt)"
done

# One ccitt image per page, at the page's size and resolution.
pdfimages -list archive.pdf | tail -n +3 >images.txt
[ "$(wc -l <images.txt)" = 8 ] || fail "pdfimages: $(cat images.txt)"
for ((k = 0; k < 8; k++)); do
  read -r page num type width height color comp bpc enc interp object id xppi yppi rest \
    <<<"$(sed -n "$((k + 1))p" images.txt)"
  read -r w h <<<"$(pamfile "ref-$k.pbm" | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1 \2/')"
  [ "$page $type $width $height $color $bpc $enc" = "$((k + 1)) image $w $h gray 1 ccitt" ] ||
    fail "page $((k + 1)): $(sed -n "$((k + 1))p" images.txt)"
  [ "$xppi $yppi" = "${xres[k]} ${yres[k]}" ] || fail "page $((k + 1)) at $xppi x $yppi ppi"
done

# Pixels: poppler and Ghostscript at the page's resolution against tifftopnm,
# with the T.6 pages copied and (--recode) all coded by the library.
"$tool" convert fax.tif --recode --pdf-date $date -o recoded.pdf >recoded.txt
grep -q 'copied' recoded.txt && fail "--recode copied: $(cat recoded.txt)"
[ "$(stat -c %s recoded.pdf)" -lt "$(stat -c %s plain.pdf)" ] || fail "--recode is not smaller"
qpdf --check recoded.pdf >/dev/null || fail "qpdf --check recoded.pdf"
for f in archive.pdf recoded.pdf; do
  for ((k = 0; k < 8; k++)); do
    n=$((k + 1))
    pdftoppm -mono -rx "${xres[k]}" -ry "${yres[k]}" -f $n -l $n $f poppler
    cmp -s poppler-*$n.pbm "ref-$k.pbm" || fail "$f page $n: pdftoppm's pixels differ"
    rm -f poppler-*.pbm
    gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pngmono -r"${xres[k]}x${yres[k]}" -dFirstPage=$n \
      -dLastPage=$n -sOutputFile=gs.png $f
    pngtopnm gs.png 2>/dev/null | pnmtopnm -plain >gs.txt 2>/dev/null
    pnmtopnm -plain "ref-$k.pbm" >ref.txt 2>/dev/null
    cmp -s gs.txt ref.txt || fail "$f page $n: Ghostscript's pixels differ"
  done
done

# Orientation 6 (rows shown as columns, turned clockwise): the page shows
# as tifftopnm's picture turned clockwise.
tiffcp text-fine.tif turned.tif
tiffset -s 274 6 turned.tif
tiffset -s 269 'Box 17 (Harbour)' turned.tif
tiffset -s 306 '2001:02:03 04:05:06' turned.tif
"$tool" convert turned.tif --pdfa --pdf-date $date -o turned.pdf >/dev/null
pdfinfo turned.pdf >info.txt
grep -q '^Title: *Box 17 (Harbour)$' info.txt || fail "the title: $(cat info.txt)"
grep -q '^CreationDate: *Sat Feb  3 04:05:06 2001 UTC$' info.txt || fail "the date: $(cat info.txt)"
grep -q '^ModDate: *Sat Jan  2 03:04:05 2027 UTC$' info.txt || fail "the date: $(cat info.txt)"
grep -q '^Producer: *rastel [0-9]' info.txt || fail "the producer: $(cat info.txt)"
pdftoppm -mono -rx 196 -ry 204 turned.pdf poppler
tifftopnm text-fine.tif 2>/dev/null | pnmflip -cw >turned-ref.pbm
cmp -s poppler-1.pbm turned-ref.pbm || fail "orientation 6 shows wrong"
rm -f poppler-*.pbm

# --paper: the image at its own size in the middle of an A4 page.
"$tool" convert text-normal.tif --paper a4 --pdf-date $date -o a4.pdf >/dev/null
pdfinfo a4.pdf | grep -q 'Page size: *595.2[0-9]* x 841.8[0-9]* pts (A4)' || fail "a4: $(pdfinfo a4.pdf)"

# --rotate turns the pixels (the page is coded anew); --upright shows an
# Orientation 6 page as it shows without it.
"$tool" convert text-fine.tif --rotate 90 --pdf-date $date -o rotated.pdf >rotated.txt
grep -q 'copied' rotated.txt && fail "a turned page was copied: $(cat rotated.txt)"
pdftoppm -mono -rx 196 -ry 204 rotated.pdf poppler
cmp -s poppler-1.pbm turned-ref.pbm || fail "--rotate 90 shows wrong"
rm -f poppler-*.pbm
"$tool" convert turned.tif --upright --pdf-date $date -o upright.pdf >/dev/null
pdftoppm -mono -rx 196 -ry 204 upright.pdf poppler
cmp -s poppler-1.pbm turned-ref.pbm || fail "--upright shows wrong"
rm -f poppler-*.pbm

# Damaged T.6 data is not copied: the page goes out as rastel reads it
# (damaged lines replaced by blank lines), which the readers then show.
cp text-fine.tif damaged.tif
at=$(tiffinfo -s damaged.tif | sed -n 's/^ *0: \[ *\([0-9]*\),.*/\1/p')
printf '\377\377\377\377\377\377\377\377' | dd of=damaged.tif bs=1 seek=$((at + 4000)) conv=notrunc 2>/dev/null
"$tool" convert damaged.tif --pdf-date $date -o damaged.pdf >damaged.txt 2>&1
grep -q 'damaged lines\|replaced' damaged.txt || fail "no damage reported: $(cat damaged.txt)"
grep -q 'copied' damaged.txt && fail "damaged T.6 was copied: $(cat damaged.txt)"
"$tool" render damaged.tif -q -o damaged-ref.pbm
pdftoppm -mono -rx 204 -ry 196 damaged.pdf poppler
cmp -s poppler-1.pbm damaged-ref.pbm || fail "the damaged page shows otherwise than rastel reads it"
rm -f poppler-*.pbm

# --split with a template, --drop-blank, --keep-going, standard output.
pbmmake -white 1728 1100 | pnmtotiff -g4 -xresolution 204 -yresolution 98 >blank.tif 2>/dev/null
ppmmake red 20 20 | pnmtotiff >colour.tif 2>/dev/null
tiffcp text-normal.tif blank.tif colour.tif dense-normal.tif mixed.tif
"$tool" convert mixed.tif:1-2,4 --drop-blank --split --pdf-date $date -o 'part-%02d.pdf' >split.txt
grep -q 'mixed.tif, page 2: blank, left out' split.txt || fail "split: $(cat split.txt)"
[ -f part-01.pdf ] && [ -f part-02.pdf ] && [ ! -e part-03.pdf ] || fail "split: $(ls part-*)"
for f in part-01.pdf part-02.pdf; do
  qpdf --check "$f" >/dev/null || fail "qpdf --check $f"
  [ "$(pdfinfo "$f" | sed -n 's/^Pages: *//p')" = 1 ] || fail "$f is not one page"
done
pdftoppm -mono -rx 204 -ry 98 part-02.pdf poppler
tifftopnm dense-normal.tif 2>/dev/null | cmp -s - poppler-1.pbm || fail "split: page 4 differs"
rm -f poppler-*.pbm
if "$tool" convert mixed.tif --pdf-date $date -o gaps.pdf >/dev/null 2>&1; then
  fail "a colour page was accepted"
fi
[ ! -e gaps.pdf ] || fail "a failed run left gaps.pdf"
status=0
"$tool" convert mixed.tif --keep-going --pdf-date $date -o gaps.pdf >gaps.txt 2>&1 || status=$?
[ "$status" = 1 ] || fail "--keep-going gave status $status: $(cat gaps.txt)"
grep -q 'page 3.*left out' gaps.txt || fail "--keep-going: $(cat gaps.txt)"
[ "$(pdfinfo gaps.pdf | sed -n 's/^Pages: *//p')" = 3 ] || fail "--keep-going: $(pdfinfo gaps.pdf)"
"$tool" convert text-normal.tif --format pdf --pdf-date $date -o - 2>/dev/null >piped.pdf
"$tool" convert text-normal.tif --pdf-date $date -o named.pdf >/dev/null
cmp -s piped.pdf named.pdf || fail "-o - --format pdf differs from a named file"

# A progress bar on a terminal (shown at once here), none in a pipe.
RASTEL_PROGRESS_AFTER_MS=0 script -qec "'$tool' convert fax.tif -o tty.pdf" /dev/null >tty.txt
grep -aq '/8 pages' tty.txt || fail "no progress on a terminal: $(cat -v tty.txt)"
RASTEL_PROGRESS_AFTER_MS=0 "$tool" convert fax.tif -o pipe.pdf >pipe.txt 2>&1
grep -q '/8 pages' pipe.txt && fail "progress in a pipe: $(cat pipe.txt)"

# ---- PDF/A: valid with --pdfa, invalid without (the check can fail).
java_cp=
for jar in preflight pdfbox2 fontbox2 xmpbox commons-logging javax.activation jaxb-api; do
  java_cp=$java_cp${java_cp:+:}/usr/share/java/$jar.jar
done
preflight() { java -cp "$java_cp" org.apache.pdfbox.preflight.Validator_A1b "$1" 2>&1 || true; }
verdict=$(preflight archive.pdf)
grep -q 'is a valid PDF/A-1b file' <<<"$verdict" || fail "Preflight on archive.pdf: $verdict"
# In another time zone too (the TIFF dates name none).
verdict=$(TZ=America/New_York preflight archive.pdf)
grep -q 'is a valid PDF/A-1b file' <<<"$verdict" || fail "Preflight (New York): $verdict"
# A title and date from the page's tags, a turned page.
verdict=$(preflight turned.pdf)
grep -q 'is a valid PDF/A-1b file' <<<"$verdict" || fail "Preflight on turned.pdf: $verdict"
verdict=$(preflight plain.pdf)
grep -q 'is not a valid PDF/A-1b file' <<<"$verdict" || fail "Preflight on plain.pdf: $verdict"

# ---- sizes: a plain file no larger than img2pdf's of the same T.6 pages,
# which it copies too (PDF/A adds the profile and the metadata).
tiffcp text-normal.tif dense-fine.tif text-fine.tif dense-normal.tif g4.tif
img2pdf -o img2pdf.pdf g4.tif
"$tool" convert g4.tif --pdf-date $date -o ours.pdf >/dev/null
"$tool" convert g4.tif --pdfa --pdf-date $date -o ours-a.pdf >/dev/null
ours=$(stat -c %s ours.pdf) theirs=$(stat -c %s img2pdf.pdf)
echo "size: rastel $ours bytes (--pdfa $(stat -c %s ours-a.pdf)), img2pdf $theirs bytes"
[ "$ours" -le "$theirs" ] || fail "rastel's PDF ($ours bytes) is larger than img2pdf's ($theirs)"

# ---- 5000 pages in bounded memory: the peak RSS of 5000 pages stays that
# of 500 (the file is written as the pages come).  Reported; not checked
# under AddressSanitizer, whose quarantine holds freed blocks.
peak() { # the peak RSS in KB of the command
  python3 -c 'import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if r.returncode == 0 else -1)' "$@"
}
python3 "$here/many_pages.py" 5000 text-normal.tif many.tif
python3 "$here/many_pages.py" 500 text-normal.tif few.tif
many=$(peak "$tool" convert many.tif --pdfa --pdf-date $date -o many.pdf)
few=$(peak "$tool" convert few.tif --pdfa --pdf-date $date -o few.pdf)
echo "peak RSS: 5000 pages $many KB ($(stat -c %s many.pdf) bytes written), 500 pages $few KB"
[ "$many" -gt 0 ] && [ "$few" -gt 0 ] || fail "the many-page conversions failed"
qpdf --check many.pdf >qpdf.txt 2>&1 || fail "qpdf --check many.pdf: $(tail -3 qpdf.txt)"
[ "$(pdfinfo many.pdf | sed -n 's/^Pages: *//p')" = 5000 ] || fail "many.pdf: $(pdfinfo many.pdf)"
if [ -z "${ASAN_OPTIONS:-}" ] && [ "$many" -gt $((few + 4096)) ]; then
  fail "5000 pages took $many KB, 500 pages $few KB: the memory grows with the pages"
fi
rm -f many.pdf few.pdf many.tif few.tif

# ---- bad input: nothing under the output's name, an old file kept.
printf 'not a tiff' >bad.tif
echo old >kept.pdf
if "$tool" convert fax.tif bad.tif -o kept.pdf >bad.txt 2>&1; then fail "bad input accepted"; fi
[ "$(cat kept.pdf)" = old ] || fail "a failed run changed kept.pdf"
if "$tool" convert fax.tif bad.tif -o new.pdf >bad.txt 2>&1; then fail "bad input accepted"; fi
[ ! -e new.pdf ] || fail "a failed run left new.pdf"
# A file that cannot be written whole (a file size limit, as a full disk):
# one message, status 1, nothing under the name, even with --keep-going.
status=0
(trap '' XFSZ; ulimit -f 200; "$tool" convert fax.tif --keep-going -o big.pdf) >big.txt 2>&1 || status=$?
[ "$status" = 1 ] || fail "a failed write gave status $status"
[ "$(grep -c 'cannot write' big.txt)" = 1 ] || fail "a failed write: $(cat big.txt)"
[ ! -e big.pdf ] || fail "a failed write left big.pdf"
ls -a | grep -q '\.part' && fail "a temporary was left: $(ls -a)"

echo "PDF output reads back right"
