#!/bin/bash
# bench-tool.sh [TOOL]: the rastel tool beside the programs a user would
# pick instead, on the same real pages in the same run (wall time, best of
# three; the ratios are what to read, as the machines are shared):
#   combine  - about 400 pages of many files recoded to T.6 into one file:
#              rastel convert IN... -o OUT  beside  tiffcp -c g4 IN... OUT
#   split    - that file into one T.6 file per page:
#              rastel convert --split  beside  tiffsplit and tiffcp -c g4 per page
#   blank    - blank pages of a few hundred files with -j 1, 2 and all cores
#              (pages per second)
# Pages: the fax corpus and the interop corpus (RASTEL_FAXCORPUS,
# RASTEL_CORPUS), the files that both rastel and libtiff's tiffcp read
# without a word.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/native/tools/rastel}
fax=${RASTEL_FAXCORPUS:-$root/build/faxcorpus}
corpus=${RASTEL_CORPUS:-$root/build/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench-timing.sh
. "$root/scripts/bench-timing.sh"

# The inputs: files both read cleanly, taken again from the first when
# the corpora hold fewer than 400 pages.
clean=() counts=()
for f in "$fax"/*.tif "$corpus"/*.tif; do
  [ -f "$f" ] || continue
  [ -z "$(tiffcp -c g4 "$f" "$work/probe.tif" 2>&1)" ] || continue
  "$tool" info --no-blank -q "$f" >/dev/null 2>&1 || continue
  clean+=("$f"); counts+=("$(tiffinfo "$f" 2>/dev/null | grep -c "TIFF Directory")")
done
[ ${#clean[@]} -gt 0 ] || { echo "no pages: set RASTEL_FAXCORPUS / RASTEL_CORPUS"; exit 1; }
inputs=() pages=0 k=0
while [ $pages -lt 400 ]; do
  inputs+=("${clean[$k]}"); pages=$((pages + counts[k])); k=$(((k + 1) % ${#clean[@]}))
done
echo "pages: $pages in ${#inputs[@]} files"

best t_rastel1 "$tool" convert -q -j 1 "${inputs[@]}" -o "$work/r.tif"
best t_rastel "$tool" convert -q "${inputs[@]}" -o "$work/r.tif"
best t_tiffcp tiffcp -c g4 "${inputs[@]}" "$work/t.tif"
printf 'combine  rastel -j 1 %.3f s   rastel (all cores) %.3f s   tiffcp %.3f s   ratios (tiffcp/rastel) %.2f, %.2f\n' \
  "$t_rastel1" "$t_rastel" "$t_tiffcp" "$(echo "$t_tiffcp / $t_rastel1" | bc -l)" "$(echo "$t_tiffcp / $t_rastel" | bc -l)"

split_libtiff() {
  rm -rf "$work/s" && mkdir "$work/s"
  tiffsplit "$work/r.tif" "$work/s/x"
  for p in "$work"/s/x*.tif; do tiffcp -c g4 "$p" "$p.g4.tif"; done
}
split_rastel() { rm -rf "$work/q" && mkdir "$work/q" && "$tool" convert -q "$work/r.tif" --split -o "$work/q/p.tif"; }
best s_rastel split_rastel
best s_libtiff split_libtiff
printf 'split    rastel %.3f s   tiffsplit+tiffcp %.3f s   ratio %.2f\n' "$s_rastel" "$s_libtiff" \
  "$(echo "$s_libtiff / $s_rastel" | bc -l)"

# blank over the pages four times (some 1600 pages), so that the work
# outweighs starting the workers.
inputs=("${inputs[@]}" "${inputs[@]}" "${inputs[@]}" "${inputs[@]}") pages=$((pages * 4))
cores=$(nproc)
best b1 "$tool" blank -q -j 1 "${inputs[@]}"
best b2 "$tool" blank -q -j 2 "${inputs[@]}"
best bn "$tool" blank -q -j "$cores" "${inputs[@]}"
printf 'blank    -j 1 %.0f pages/s   -j 2 %.0f pages/s (x%.2f)   -j %d %.0f pages/s (x%.2f)\n' \
  "$(echo "$pages / $b1" | bc -l)" "$(echo "$pages / $b2" | bc -l)" "$(echo "$b1 / $b2" | bc -l)" \
  "$cores" "$(echo "$pages / $bn" | bc -l)" "$(echo "$b1 / $bn" | bc -l)"
