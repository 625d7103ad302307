#!/usr/bin/env bash
# make-fax-corpus.sh DIR: pages coded by independent fax encoders, each with
# the PBM it was coded from.
#
# Source pages (DIR/src/): crops of the real text and dithered pages of
# make-pages.sh and synthetic pages of hard lines (faxtool.py pattern: all
# white, all black, one-pixel runs, lines ending in black, long runs, every
# vertical offset, random dots), at widths 1728, 2048, 2432, 2453, 2560 and
# 1000.  Coders: netpbm's pbmtog3, Ghostscript's raw fax devices (faxg3,
# faxg32d, faxg4), its TIFF devices and its CCITTFaxEncode filter (every
# combination of K, EOL, byte alignment and RTC/EOFB), efax's efix, mgetty's pbm2g3 and
# spandsp's T.4/T.6 coder (through tests/faxcorpus/spandsp-encode.c).  Raw
# streams are wrapped into TIFF as they are (faxtool.py wrap: one strip,
# ImageWidth = coded width, T4Options for 2-D and fill bits, the coder's bit
# order as FillOrder).
#   DIR/NAME.tif      one page
#   DIR/src/*.pbm     the source pages; DIR/raw/ the raw streams
#   DIR/manifest.tsv  name, source PBM (relative to DIR), coder and options,
#                     and what libtiff's tifftopnm and (raw 1-D streams)
#                     netpbm's g3topbm read: "same" or how they differ,
#                     for comparison only (libtiff 4.5 fails the
#                     one-dimensional lines of one-pixel runs that begin
#                     black at widths that are multiples of 32: W + 1 run
#                     codes, which overflow its run buffer; they are valid
#                     T.4 lines, a first white run of 0 and W runs of 1)
# Limits of the coders: efix takes widths that are multiples of 8 only, and
# pbm2g3 codes no run longer than 1791 pixels (so widths 1728 and 1000 only).
# Made fresh when any of its inputs changed; otherwise kept.
set -euo pipefail
dir=${1:?usage: make-fax-corpus.sh DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
pages=${RASTEL_PAGES:-$dir/../pages}
[ -s "$pages/text300.pbm" ] || "$root/scripts/make-pages.sh" "$pages" >/dev/null
fc=$root/tests/faxcorpus
tool() { python3 "$fc/faxtool.py" "$@"; }

stamp=$( (cat "$0" "$fc/faxtool.py" "$fc/paint-pbm.ps" "$fc/encode-pbm.ps" "$fc/spandsp-encode.c"
          stat -c '%n %s %Y' "$pages"/*.pbm) | sha1sum | cut -c1-40)
if [ -s "$dir/manifest.tsv" ] && [ "$(cat "$dir/.stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "fax corpus in $dir is up to date"; exit 0
fi
rm -rf "$dir" && mkdir -p "$dir/src" "$dir/raw"
cc -O2 -w -o "$dir/raw/spandsp-encode" "$fc/spandsp-encode.c" $(pkg-config --cflags --libs spandsp libtiff-4)

height=256
widths=(1728 2048 2432 2453 2560 1000)

# Source pages: text, dithered, pattern at every width.
for w in "${widths[@]}"; do
  if [ "$w" -ge 1728 ]; then
    x=$(( (2550 - w) / 2 )); [ "$x" -ge 0 ] || x=0
    echo "crop $pages/text300.pbm $x 600 $w $height $dir/src/text-$w.pbm"
    echo "crop $pages/dense300.pbm 0 1200 $w $height $dir/src/dither-$w.pbm"
  else
    echo "crop $pages/text200.pbm 300 400 $w $height $dir/src/text-$w.pbm"
    echo "crop $pages/photo200.pbm 300 400 $w $height $dir/src/dither-$w.pbm"
  fi
  echo "pattern $w $height $w $dir/src/pattern-$w.pbm"
done >"$dir/raw/sources"
# Error diffusion at a full fax width, too.
echo "crop $pages/photo200.pbm 0 900 1728 $height $dir/src/photo-1728.pbm" >>"$dir/raw/sources"
# The left 1000 columns of pages of width 1728 (see "declared width" below).
for kind in text pattern; do
  echo "crop $dir/src/$kind-1728.pbm 0 0 1000 $height $dir/src/$kind-1728-left-1000.pbm" >>"$dir/raw/sources"
done
tool each <"$dir/raw/sources"

# A page: NAME SOURCE CODER then the wrap options for the raw stream
# $dir/raw/NAME, or "tiff" for a page the coder wrote as $dir/NAME.tif.
# Each group of coders writes its own list ($joblist); faxtool.py finish wraps
# them all and writes the manifest.
page() {
  local name=$1 src=$2 coder=$3; shift 3
  printf '%s\tsrc/%s.pbm\t%s\t%s\n' "$name" "$src" "$coder" "$*" >>"$joblist"
}

gsdev() { # device dpi source out [gs args...]
  local dev=$1 dpi=$2 src=$3 out=$4 w h; shift 4
  read -r w h < <(sed -n 2p "$dir/src/$src.pbm")
  gs -q -dSAFER --permit-file-read="$dir/src/" -dNOPAUSE -dBATCH -sDEVICE="$dev" -r"$dpi" \
     -g"${w}x$h" -dAdjustWidth=0 -sSrc="$dir/src/$src.pbm" -dW="$w" -dH="$h" "$@" \
     -sOutputFile="$out" "$fc/paint-pbm.ps"
}

# Ghostscript's CCITTFaxEncode filter, every option set by hand.
gsenc() { # source out K EndOfLine EncodedByteAlign EndOfBlock
  local src=$1 out=$2 w h
  read -r w h < <(sed -n 2p "$dir/src/$src.pbm")
  gs -q -dSAFER --permit-file-read="$dir/src/" --permit-file-write="$dir/raw/" -dNODISPLAY -dNOPAUSE \
     -dBATCH -sSrc="$dir/src/$src.pbm" -sOut="$out" -dW="$w" -dH="$h" -dK="$3" -dEOL="$4" -dAlign="$5" \
     -dEOB="$6" "$fc/encode-pbm.ps"
}

width_pages() { # WIDTH
  local w=$1 kind s c coding lpmm comp opts n
  joblist=$dir/raw/jobs-$w.tsv
  for kind in text dither pattern; do
    s=$kind-$w
    # netpbm: one-dimensional, EOL before every line, RTC.
    pbmtog3 -nofixedwidth "$dir/src/$s.pbm" >"$dir/raw/pbmtog3-$s" 2>/dev/null
    page "pbmtog3-$s" "$s" "pbmtog3" --compression 3 --t4options 0
    # Ghostscript's raw devices: K=2 at 98 lines an inch, 4 at 196.
    gsdev faxg3 204x196 "$s" "$dir/raw/gs-faxg3-$s"
    page "gs-faxg3-$s" "$s" "gs faxg3" --compression 3 --t4options 0 --dpi 204,196
    gsdev faxg32d 204x98 "$s" "$dir/raw/gs-faxg32d-k2-$s"
    page "gs-faxg32d-k2-$s" "$s" "gs faxg32d 98 dpi" --compression 3 --t4options 1 --dpi 204,98
    gsdev faxg32d 204x196 "$s" "$dir/raw/gs-faxg32d-k4-$s"
    page "gs-faxg32d-k4-$s" "$s" "gs faxg32d 196 dpi" --compression 3 --t4options 1 --dpi 204,196
    gsdev faxg4 204x196 "$s" "$dir/raw/gs-faxg4-$s"
    page "gs-faxg4-$s" "$s" "gs faxg4" --compression 4 --dpi 204,196
    # spandsp: first bit of a byte in its least significant bit.  K=2 at
    # 3.85 lines a millimetre, 4 at 7.7.
    for c in t4-1d:3.85:3:0 t4-2d:3.85:3:1 t4-2d:7.7:3:1 t6:7.7:4:0; do
      IFS=: read -r coding lpmm comp opts <<<"$c"
      n=spandsp-$coding-$lpmm-$s
      "$dir/raw/spandsp-encode" "$coding" "$lpmm" 0 "$dir/src/$s.pbm" "$dir/raw/$n"
      page "$n" "$s" "spandsp $coding $lpmm lines/mm" --compression "$comp" --t4options "$opts" --fillorder 2
    done
    # efax: one-dimensional.
    if [ $((w % 8)) -eq 0 ]; then
      efix -v "" -i pbm -o fax "$dir/src/$s.pbm" >"$dir/raw/efix-$s"
      page "efix-$s" "$s" "efix fax" --compression 3 --t4options 0
    fi
    # The filter: EOLs with and without alignment, with and without RTC or
    # EOFB, and one-dimensional lines without EOLs on byte boundaries (TIFF
    # Compression 2).
    if [ "$kind" != dither ]; then
      for c in k0-eol-rtc:0:true:false:true:3:0 k0-rle:0:false:true:false:2:0 \
               k2-eol-rtc:2:true:false:true:3:1 k4-eol-aligned:4:true:true:false:3:5 \
               t6-eofb:-1:false:false:true:4:0 t6:-1:false:false:false:4:0; do
        IFS=: read -r n k eol align eob comp opts <<<"$c"
        gsenc "$s" "$dir/raw/gs-filter-$n-$s" "$k" "$eol" "$align" "$eob"
        page "gs-filter-$n-$s" "$s" "gs CCITTFaxEncode K=$k EndOfLine=$eol EncodedByteAlign=$align EndOfBlock=$eob" \
          --compression "$comp" --t4options "$opts"
      done
    fi
    # mgetty: one-dimensional, EOL before every line, RTC.
    if [ "$w" -le 1728 ]; then
      pbm2g3 -w 0 "$dir/src/$s.pbm" >"$dir/raw/pbm2g3-$s"
      page "pbm2g3-$s" "$s" "pbm2g3" --compression 3 --t4options 0
    fi
  done
}

# The widths in parallel, as many at a time as there are processors.
for w in "${widths[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  # (Not "width_pages && touch": errexit does not act inside an && list.)
  (width_pages "$w"; touch "$dir/raw/done-$w") &
done
wait
for w in "${widths[@]}"; do
  [ -e "$dir/raw/done-$w" ] || { echo "make-fax-corpus.sh: the pages of width $w failed" >&2; exit 1; }
done
joblist=$dir/raw/jobs-variants.tsv

# Variants of bit order, fill bits and alignment, on a few pages.
for s in pattern-1728 text-2453 photo-1728; do
  pbmtog3 -nofixedwidth -align8 "$dir/src/$s.pbm" >"$dir/raw/pbmtog3-align8-$s" 2>/dev/null
  page "pbmtog3-align8-$s" "$s" "pbmtog3 -align8" --compression 3 --t4options 4
  pbmtog3 -nofixedwidth -reversebits "$dir/src/$s.pbm" >"$dir/raw/pbmtog3-reversed-$s" 2>/dev/null
  page "pbmtog3-reversed-$s" "$s" "pbmtog3 -reversebits" --compression 3 --t4options 0 --fillorder 2
  gsdev faxg32d 204x196 "$s" "$dir/raw/gs-faxg32d-fill2-$s" -dFillOrder=2
  page "gs-faxg32d-fill2-$s" "$s" "gs faxg32d FillOrder=2" --compression 3 --t4options 1 --fillorder 2 --dpi 204,196
  for c in t4-1d:3.85:3:4 t4-2d:7.7:3:5; do
    IFS=: read -r coding lpmm comp opts <<<"$c"
    n=spandsp-$coding-$lpmm-minbits-$s
    "$dir/raw/spandsp-encode" "$coding" "$lpmm" 400 "$dir/src/$s.pbm" "$dir/raw/$n"
    page "$n" "$s" "spandsp $coding $lpmm lines/mm, fill to 400 bits a line" --compression "$comp" --t4options "$opts" --fillorder 2
  done
  for dev in tiffg3 tiffg32d tiffg4 tiffcrle; do
    gsdev "$dev" 204x196 "$s" "$dir/gs-$dev-$s.tif"
    page "gs-$dev-$s" "$s" "gs $dev" tiff
  done
done
for s in pattern-1728 text-1728 photo-1728 pattern-1000; do
  pbm2g3 -w 0 -a "$dir/src/$s.pbm" >"$dir/raw/pbm2g3-aligned-$s"
  page "pbm2g3-aligned-$s" "$s" "pbm2g3 -a" --compression 3 --t4options 4
  pbm2g3 -w 0 -r "$dir/src/$s.pbm" >"$dir/raw/pbm2g3-reversed-$s"
  page "pbm2g3-reversed-$s" "$s" "pbm2g3 -r" --compression 3 --t4options 0 --fillorder 2
  efix -v "" -i pbm -o tiffg3 "$dir/src/$s.pbm" >"$dir/efix-tiffg3-$s.tif"
  page "efix-tiffg3-$s" "$s" "efix tiffg3" tiff
done

# Declared width: T.4 streams coded at width 1728 under ImageWidth 1000 (the
# source's width) read as their left 1000 columns; a black run that crosses
# column 1000 is cut there.  (T.6 has no EOLs to end a line: a page coded
# wider than its ImageWidth cannot be read, so none is here.)
for c in pbmtog3:pbmtog3-text-1728:text:0:1 pbmtog3:pbmtog3-pattern-1728:pattern:0:1 \
         "gs faxg32d":gs-faxg32d-k4-pattern-1728:pattern:1:1 spandsp:spandsp-t4-2d-3.85-text-1728:text:1:2; do
  IFS=: read -r coder n kind opts fill <<<"$c"
  cp "$dir/raw/$n" "$dir/raw/$n-as-1000"
  page "$n-as-1000" "$kind-1728-left-1000" "$coder, coded at width 1728, ImageWidth 1000" \
    --compression 3 --t4options "$opts" --fillorder "$fill"
done

# Big-endian ("MM") files around the same kind of streams.
for c in gs-faxg4-text-2453:text-2453:4:0:1 spandsp-t4-2d-7.7-dither-2048:dither-2048:3:1:2; do
  IFS=: read -r n src comp opts fill <<<"$c"
  cp "$dir/raw/$n" "$dir/raw/$n-mm"
  page "$n-mm" "$src" "${n%%-*}, big-endian TIFF" --compression "$comp" --t4options "$opts" --fillorder "$fill" --big-endian
done

tool finish "$dir"
rm -f "$dir/raw/spandsp-encode"
echo "$stamp" >"$dir/.stamp"
