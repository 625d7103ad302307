#!/usr/bin/env bash
# pdf-bench.sh TOOL WORK: sizes and times of the tool's PDF output beside
# img2pdf and tiff2pdf on the same fax files (run by hand; the material is
# made by pdf-check.sh into WORK first).  Times are the best of three runs.
set -euo pipefail
tool=${1:?usage: pdf-bench.sh TOOL WORK}
work=${2:?}
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
[ -f fax.tif ] || { echo "run pdf-check.sh TOOL $work first" >&2; exit 1; }
[ -f bench-many.tif ] || python3 "$here/many_pages.py" 5000 text-normal.tif bench-many.tif
tiffcp -c g3:2d fax.tif bench-t4.tif 2>/dev/null
best() { # command...: the best wall time of three runs, in seconds, or "fails"
  python3 -c 'import subprocess, sys, time
best = None
for _ in range(3):
    t = time.perf_counter()
    r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode:
        print("fails"); sys.exit()
    t = time.perf_counter() - t
    best = t if best is None else min(best, t)
print("%.3f" % best)' "$@"
}
size() { [ -f "$1" ] && stat -c %s "$1" || echo -; }
printf '| file | pages | rastel | rastel --pdfa | rastel --recode | img2pdf | tiff2pdf |\n|---|---|---|---|---|---|---|\n'
for f in g4.tif fax.tif bench-t4.tif bench-many.tif; do
  pages=$(tiffinfo "$f" 2>/dev/null | grep -c 'Image Width')
  rm -f b-*.pdf
  t1=$(best "$tool" convert "$f" -q -o b-rastel.pdf)
  t2=$(best "$tool" convert "$f" --pdfa -q -o b-pdfa.pdf)
  t5=$(best "$tool" convert "$f" --recode -q -o b-recode.pdf)
  t3=$(best img2pdf -o b-img2pdf.pdf "$f")
  t4=$(best tiff2pdf -o b-tiff2pdf.pdf "$f")
  printf '| %s | %s | %s B, %s s | %s B, %s s | %s B, %s s | %s B, %s s | %s B, %s s |\n' \
    "$f" "$pages" "$(size b-rastel.pdf)" "$t1" "$(size b-pdfa.pdf)" "$t2" \
    "$(size b-recode.pdf)" "$t5" "$(size b-img2pdf.pdf)" "$t3" \
    "$(size b-tiff2pdf.pdf)" "$t4"
done
