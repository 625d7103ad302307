#!/bin/sh
# bench-paint.sh BUILD [FILE.tif [PAGE]]
# Times rastel-view's repaints of a 1024 x 768 view of a 300 dpi page at 1/3
# in grey and at 1:1 under Wine on a 16-bit Xvfb screen, beside the
# cross-built `rastel render` of the same view.  BUILD is a mingw-w64 build;
# the page defaults to page 2 (300 dpi) of the corpus's mixed-6p.tif.
# Run by hand: these are timings, not tests.
set -eu
build=$(cd "$1" && pwd)
file=${2:-${RASTEL_CORPUS:?set RASTEL_CORPUS or name a file}/mixed-6p.tif}
page=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$build/tests/viewer/bench
mkdir -p "$work"
exec "$here/run-in-xvfb.sh" 1280x1024x16 "$build/wineprefix-viewer-bench" \
  python3 "$here/viewer_test.py" --scenario bench --viewer "$build/viewer/rastel-view.exe" \
  --tool "$build/tools/rastel.exe" --wine-run "$root/scripts/wine-run" --work "$work" \
  --pages "$file" --bench-page "$page"
