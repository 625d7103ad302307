#!/usr/bin/env bash
# make-corpus.sh DIR: the interop corpus, TIFF files written by real tools.
#
# Pages of real documents (the PDF manuals under /usr/share/doc, see
# make-pages.sh) are rendered by Ghostscript's fax and bitmap TIFF devices at
# several resolutions, single- and multi-page, some at odd sizes, and then
# re-coded by libtiff's tiffcp in every coding, fill order, strip layout and
# byte order the reader must handle.  For every file:
#   DIR/NAME.tif            the file
#   DIR/NAME-P.pbm          the pixels of page P (1-based) as tifftopnm reads them
# and DIR/manifest.tsv: name, pages (as tiffinfo counts them), coding, note.
# DIR/seeds/tiff/ holds the smallest files, as fuzzing seeds.
# Made fresh each time: the folder is emptied first.
set -euo pipefail
dir=${1:?usage: make-corpus.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
pages=${RASTEL_PAGES:-$dir/../pages}
"$here/make-pages.sh" "$pages" >/dev/null
rm -rf "$dir" && mkdir -p "$dir/seeds/tiff"

# Text pages and pages with figures; fall back to our own page.
text=$pages/pdf/dense-page.ps; tp=1; fig=$pages/pdf/dense-page.ps; fp=1
if [ -s "$pages/pdf/valgrind_manual.pdf" ]; then text=$pages/pdf/valgrind_manual.pdf; tp=12; fi
if [ -s "$pages/pdf/crc-doc.1.0.pdf" ]; then fig=$pages/pdf/crc-doc.1.0.pdf; fp=3
elif [ -s "$pages/pdf/gnucobol.pdf" ]; then fig=$pages/pdf/gnucobol.pdf; fp=5; fi

printf 'name\tpages\tcoding\tnote\n' >"$dir/manifest.tsv"

gsdev() { # name device dpi src first last [extra gs args...]
  local name=$1 dev=$2 dpi=$3 src=$4 first=$5 last=$6; shift 6
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE="$dev" -r"$dpi" -dFirstPage="$first" -dLastPage="$last" \
     "$@" -sOutputFile="$dir/$name.tif" "$src"
}

recode() { # name source tiffcp-args...
  local name=$1 src=$2; shift 2
  tiffcp "$@" "$dir/$src.tif" "$dir/$name.tif"
}

# Ghostscript's devices.
gsdev g4-100 tiffg4 100 "$text" "$tp" "$tp"
gsdev g4-200-3p tiffg4 200 "$text" "$tp" $((tp + 2))
gsdev g4-300-fig tiffg4 300 "$fig" "$fp" "$fp"
gsdev g4-400-odd tiffg4 400 "$text" "$tp" "$tp" -g3301x4403 -dPDFFitPage
gsdev g3-200 tiffg3 200 "$text" "$tp" "$tp"
gsdev g3-300-2p tiffg3 300 "$fig" "$fp" $((fp + 1))
gsdev g32d-200 tiffg32d 200 "$text" "$tp" "$tp"
gsdev g32d-400-fig tiffg32d 400 "$fig" "$fp" "$fp"
gsdev crle-200 tiffcrle 200 "$text" "$tp" "$tp"
gsdev crle-300-odd tiffcrle 300 "$fig" "$fp" "$fp" -g2477x3509 -dPDFFitPage
gsdev pack-200 tiffpack 200 "$text" "$tp" "$tp"
gsdev pack-100-2p tiffpack 100 "$fig" "$fp" $((fp + 1))
gsdev g4-100-odd tiffg4 100 "$fig" "$fp" "$fp" -g851x1103 -dPDFFitPage
gsdev dense-200 tiffg4 200 "$pages/pdf/dense-page.ps" 1 1

# libtiff's re-codings of the same pages.
recode tc-none g4-200-3p -c none
recode tc-packbits g4-200-3p -c packbits
recode tc-g3 g4-300-fig -c g3
recode tc-g3-2d g4-300-fig -c g3:2d
recode tc-g3-2d-fill g4-200-3p -c g3:2d:fill
recode tc-g4 g3-200 -c g4
recode tc-g4-lsb g4-300-fig -c g4 -f lsb2msb
recode tc-g3-lsb g4-100 -c g3 -f lsb2msb
recode tc-g3-2d-lsb g4-100-odd -c g3:2d -f lsb2msb
recode tc-none-lsb g4-100-odd -c none -f lsb2msb
recode tc-g4-r1 g4-100 -c g4 -r 1
recode tc-g3-2d-r7 g4-200-3p -c g3:2d -r 7
recode tc-g4-r64 g4-300-fig -c g4 -r 64
recode tc-pack-r64 g4-100-odd -c packbits -r 64
recode tc-g3-r7 g4-100-odd -c g3 -r 7
recode tc-none-r7 g4-100 -c none -r 7
recode tc-g4-big g4-200-3p -c g4 -B
recode tc-g3-2d-big g4-300-fig -c g3:2d -B -r 64
recode tc-g4-little dense-200 -c g4 -L
recode tc-pack-big pack-200 -c packbits -B
recode tc-pack-lsb pack-100-2p -c packbits -f lsb2msb
recode tc-dense-g3 dense-200 -c g3
recode tc-dense-r7 dense-200 -c g3:2d -r 7
# Pages of different sizes, codings, fill orders and strip layouts in one file.
tiffcp "$dir/g4-100.tif" "$dir/crle-300-odd.tif" "$dir/tc-none-lsb.tif" "$dir/tc-g3-2d-big.tif" \
  "$dir/pack-100-2p.tif" "$dir/mixed-6p.tif"

# netpbm's writer, for black-is-zero pages (PhotometricInterpretation 1).
pnmtotiff -minisblack -g4 "$pages/text200.pbm" >"$dir/pt-g4-black.tif" 2>/dev/null
pnmtotiff -minisblack -g3 -lsb2msb "$pages/dense200.pbm" >"$dir/pt-g3-black-lsb.tif" 2>/dev/null
pnmtotiff -minisblack -packbits "$pages/text200.pbm" >"$dir/pt-pack-black.tif" 2>/dev/null
pnmtotiff -minisblack -none "$pages/dense200.pbm" >"$dir/pt-none-black.tif" 2>/dev/null

for f in "$dir"/*.tif; do
  name=$(basename "$f" .tif)
  n=$(tiffinfo "$f" 2>/dev/null | grep -c 'TIFF Directory')
  info=$(tiffinfo "$f" 2>/dev/null)
  coding=$(sed -n 's/^ *Compression Scheme: //p' <<<"$info" | head -1)
  # What else the reader must handle on the file's first page.
  first=$(awk '/=== TIFF directory 1 ===/ { exit } { print }' <<<"$info")
  note=()
  grep -q '2-d encoding' <<<"$first" && note+=(2-d)
  grep -q 'FillOrder: lsb-to-msb' <<<"$first" && note+=(lsb-first)
  grep -q 'min-is-black' <<<"$first" && note+=(black-is-zero)
  [ "$(head -c 2 "$f")" = MM ] && note+=(big-endian)
  rows=$(sed -n 's/^ *Rows\/Strip: //p' <<<"$first")
  length=$(sed -n 's/^ *Image Width: [0-9]* Image Length: //p' <<<"$first")
  [ -n "$rows" ] && [ -n "$length" ] && [ "$rows" -lt "$length" ] && note+=(strips)
  tifftopnm "$f" 2>/dev/null | pamsplit -quiet - "$dir/$name-%d.pbm"
  # pamsplit numbers from 0; pages are numbered from 1.
  for ((p = n - 1; p >= 0; p--)); do mv "$dir/$name-$p.pbm" "$dir/$name-$((p + 1)).pbm"; done
  printf '%s\t%s\t%s\t%s\n' "$name" "$n" "$coding" "$(IFS=,; echo "${note[*]}")" >>"$dir/manifest.tsv"
  if [ "$(stat -c %s "$f")" -lt 40000 ]; then cp "$f" "$dir/seeds/tiff/"; fi
done
