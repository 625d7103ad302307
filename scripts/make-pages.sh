#!/usr/bin/env bash
# make-pages.sh DIR: real document pages for tests and benchmarks, rendered
# by Ghostscript from the PDF manuals under /usr/share/doc (whichever are
# installed) and from a PostScript page of our own (a text block over a grey
# ramp, which the bilevel device dithers into a dense page).
#   DIR/text200.pbm DIR/text300.pbm   a page of running text
#   DIR/dense200.pbm DIR/dense300.pbm a dense, dithered page
#   DIR/dense600.pbm                  the same dense page at 600 dpi
#   DIR/dense1200.pbm                 and at 1200 dpi
#   DIR/photo200.pbm                  the same page in grey, error-diffused
#                                     (Floyd-Steinberg), as a scanned photo is
#   DIR/photo1200.pbm                 the same at 1200 dpi
#   DIR/pdf/*.pdf                     the documents found (decompressed)
# Idempotent: existing pages are kept.
set -euo pipefail
dir=${1:?usage: make-pages.sh DIR}
mkdir -p "$dir/pdf"
here=$(cd "$(dirname "$0")" && pwd)

n=0
for f in /usr/share/doc/valgrind/valgrind_manual.pdf.gz /usr/share/doc/gnucobol3/gnucobol.pdf.gz \
         /usr/share/doc/libtasn1-doc/libtasn1.pdf /usr/share/doc/shared-mime-info/*.pdf \
         /usr/share/doc/bzip2/manual.pdf.gz /usr/share/doc/nettle-dev/nettle.pdf.gz \
         /usr/share/doc/fontconfig/fontconfig-user.pdf.gz /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz; do
  [ -f "$f" ] || continue
  out="$dir/pdf/$(basename "${f%.gz}")"
  if [ ! -s "$out" ]; then
    case "$f" in *.gz) zcat "$f" >"$out" ;; *) cp "$f" "$out" ;; esac
  fi
  n=$((n + 1))
done

# Our own page: always there, so nothing depends on which manuals exist.
cp "$here/dense-page.ps" "$dir/pdf/dense-page.ps"

render() { # src page dpi out
  [ -s "$4" ] && return 0
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r"$3" -dFirstPage="$2" -dLastPage="$2" \
     -sOutputFile="$4" "$1"
}

text_src="$dir/pdf/dense-page.ps"; text_page=1
if [ -s "$dir/pdf/valgrind_manual.pdf" ]; then text_src="$dir/pdf/valgrind_manual.pdf"; text_page=12
elif [ "$n" -gt 0 ]; then text_src=$(ls "$dir"/pdf/*.pdf | head -1); text_page=2; fi
for dpi in 200 300; do
  render "$text_src" "$text_page" "$dpi" "$dir/text$dpi.pbm"
  render "$dir/pdf/dense-page.ps" 1 "$dpi" "$dir/dense$dpi.pbm"
done
for dpi in 600 1200; do
  render "$dir/pdf/dense-page.ps" 1 "$dpi" "$dir/dense$dpi.pbm"
done

# An error-diffused page: the grey rendering of our page dithered by
# Floyd-Steinberg, which leaves isolated dots and short runs everywhere.
for dpi in 200 1200; do
  [ -s "$dir/photo$dpi.pbm" ] && continue
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r"$dpi" -sOutputFile=- "$dir/pdf/dense-page.ps" \
    | pamditherbw -floyd | pamtopnm >"$dir/photo$dpi.pbm.tmp"
  mv "$dir/photo$dpi.pbm.tmp" "$dir/photo$dpi.pbm"
done
