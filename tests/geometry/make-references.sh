#!/usr/bin/env bash
# make-references.sh PAGES OUT: netpbm's turns and cuts of every page, for
# the runs of the interop suite that cannot start netpbm themselves (the
# Windows build under Wine).  OUT/<page>.r90.pbm, .r180.pbm, .r270.pbm and
# OUT/<page>.cut-<name>.pbm for each rectangle of rects.txt.
set -euo pipefail
pages=${1:?usage: make-references.sh PAGES OUT} out=${2:?usage: make-references.sh PAGES OUT}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
for page in text200 text300 dense200 dense300; do
  src="$pages/$page.pbm"
  [ -s "$src" ] || { echo "missing $src (run scripts/make-pages.sh)" >&2; exit 1; }
  for r in 90 180 270; do pnmflip -r$r "$src" >"$out/$page.r$r.pbm"; done
  read -r w h < <(pamfile -size "$src")
  while read -r name left top right bottom; do
    case "$name" in ''|'#'*) continue ;; esac
    [ "$left" -lt 0 ] && left=0; [ "$top" -lt 0 ] && top=0
    [ "$right" -ge "$w" ] && right=$((w - 1)); [ "$bottom" -ge "$h" ] && bottom=$((h - 1))
    pnmcut -left "$left" -top "$top" -right "$right" -bottom "$bottom" "$src" >"$out/$page.cut-$name.pbm"
  done <"$here/rects.txt"
done
