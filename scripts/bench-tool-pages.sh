#!/bin/bash
# bench-tool-pages.sh [TOOL]: the rastel tool beside the programs a user
# would pick instead, as whole processes, on 500 real pages (the bundled
# samples, 200 dpi, T.6), best of three runs of each, with the ratios:
#   split   500 pages into one file each   beside  tiffsplit
#   select  100 of the 500 pages           beside  tiffcp FILE,LIST
#   join    two files into one             beside  tiffcp A B
#   render  20 pages into PBM files, black and white, as stored and turned
#           a quarter turn clockwise       beside  netpbm (tifftopnm, pamflip
#           per page) and ImageMagick (one convert call)
# RASTEL_BEFORE=TOOL adds the same runs of another build of the tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/native/tools/rastel}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
s=$root/samples

# shellcheck source=bench-timing.sh
. "$root/scripts/bench-timing.sh"

files=()
for _ in $(seq 100); do files+=("$s/page-t6.tif" "$s/page-t4-2d.tif" "$s/page-packbits.tif" "$s/two-pages.tif"); done
# 500 pages: the four samples (five pages) a hundred times; the join takes
# the two halves.
tiffcp -c g4 "${files[@]}" "$work/p500.tif" 2>/dev/null
pages=$(tiffinfo "$work/p500.tif" 2>/dev/null | grep -c 'TIFF Directory')
tiffcp -c g4 "${files[@]:0:200}" "$work/a.tif" 2>/dev/null
tiffcp -c g4 "${files[@]:200}" "$work/b.tif" 2>/dev/null
echo "pages: $pages (T.6, 200 dpi)"
list=$(seq -s, 0 5 $((pages - 1)) | cut -d, -f1-100)
rlist=$(echo "$list" | tr ',' '\n' | awk '{print $1 + 1}' | paste -sd,)
tiffcp "$work/p500.tif,$(seq -s, 0 19)" "$work/p20.tif" 2>/dev/null

run_tool() { # NAME TOOL
  local t=$2
  split_r() { rm -rf "$work/q" && mkdir "$work/q" && "$t" convert -q "$work/p500.tif" --split -o "$work/q/p.tif"; }
  best "${1}_split" split_r
  best "${1}_select" "$t" convert -q "$work/p500.tif" --pages "$rlist" -o "$work/sel.tif"
  best "${1}_join" "$t" convert -q "$work/a.tif" "$work/b.tif" -o "$work/join.tif"
  render_r() { rm -rf "$work/r" && mkdir "$work/r" && "$t" render -q "$work/p20.tif" --pages 1- -o "$work/r/p.pbm" "$@"; }
  best "${1}_render" render_r
  best "${1}_turned" render_r --rotate 90
}
split_l() { rm -rf "$work/s" && mkdir "$work/s" && tiffsplit "$work/p500.tif" "$work/s/x"; }
best l_split split_l
best l_select tiffcp "$work/p500.tif,$list" "$work/lsel.tif"
best l_join tiffcp "$work/a.tif" "$work/b.tif" "$work/ljoin.tif"
netpbm() { # FLIP...
  rm -rf "$work/n" && mkdir "$work/n"
  for k in $(seq 0 19); do
    tiffcp "$work/p20.tif,$k" "$work/n/one.tif" && tifftopnm -quiet "$work/n/one.tif" | "$@" >"$work/n/p$k.pbm"
  done
}
best n_render netpbm cat
best n_turned netpbm pamflip -cw
magick() { rm -rf "$work/m" && mkdir "$work/m" && convert "$work/p20.tif" "$@" "$work/m/p-%02d.pbm"; }
best m_render magick
best m_turned magick -rotate 90

report() { # NAME LABEL
  local n=$1
  local sp=${n}_split se=${n}_select jo=${n}_join re=${n}_render tu=${n}_turned
  printf '%-8s split %.3f s (tiffsplit %.3f s: x%.2f)   select %.3f s (tiffcp %.3f s: x%.2f)   join %.3f s (tiffcp %.3f s: x%.2f)\n' \
    "$2" "${!sp}" "$l_split" "$(ratio "$l_split" "${!sp}")" "${!se}" "$l_select" "$(ratio "$l_select" "${!se}")" \
    "${!jo}" "$l_join" "$(ratio "$l_join" "${!jo}")"
  printf '%-8s render 20 %.3f s (netpbm %.3f s: x%.2f, ImageMagick %.3f s: x%.2f)   turned %.3f s (netpbm %.3f s: x%.2f, ImageMagick %.3f s: x%.2f)\n' \
    "$2" "${!re}" "$n_render" "$(ratio "$n_render" "${!re}")" "$m_render" "$(ratio "$m_render" "${!re}")" \
    "${!tu}" "$n_turned" "$(ratio "$n_turned" "${!tu}")" "$m_turned" "$(ratio "$m_turned" "${!tu}")"
}
run_tool now "$tool"
report now rastel
if [ -n "${RASTEL_BEFORE:-}" ]; then
  run_tool before "$RASTEL_BEFORE"
  report before before
fi
echo "(x N: the peer takes N times as long as rastel)"
