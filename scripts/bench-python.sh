#!/usr/bin/env bash
# bench-python.sh [pixels|batch]...: the Python binding's benchmarks
# (bench/python_bench.py) beside Pillow, `rastel convert -j` and xargs -P,
# on pages rendered from the page set's PDFs, with Debian's interpreter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${RASTEL_BUILD:-$root/build}
"$root/scripts/install-deps.sh"
export RASTEL_PAGES=${RASTEL_PAGES:-$out/pages}
"$root/scripts/make-pages.sh" "$RASTEL_PAGES"
cmake -S "$root" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/native" --target rastel_python rastel_tool -j "$(nproc)" >/dev/null
PYTHONPATH=$out/native/python exec /usr/bin/python3 -W ignore "$root/bench/python_bench.py" \
  --tool "$out/native/tools/rastel" "$@"
