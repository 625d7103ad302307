#!/usr/bin/env bash
# The main job, from a fresh clone: build the rastel tool, show what a
# bundled sample page holds, and render it reduced to grey into a PNG.
#
#   bash scripts/main-job.sh [OUT.png]      (default build/sample-grey.png)
#
# Installs missing packages through scripts/install-deps.sh (as root), then
# configures and builds only the library and the tool, natively, into
# build/main.  Needs no Ghostscript: the sample pages are committed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$root/build/main
out=${1:-$root/build/sample-grey.png}
sample=samples/page-t6.tif

need() { command -v "$1" >/dev/null 2>&1; }
if ! need cmake || ! need ninja || ! need g++ || ! { need pkg-config && pkg-config --exists libpng; }; then
  echo "==== installing the build tools"
  scripts/install-deps.sh --tool
fi

echo "==== building the rastel tool into build/main"
mkdir -p "$build"
log=$build/main-job-build.log
# Quiet when it works; the whole output when it does not.
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASTEL_TESTS=OFF &&
       cmake --build "$build" --target rastel_tool -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "==== the build failed (its output is above and in $log)" >&2
  exit 1
fi
tool=$build/tools/rastel

echo
echo "==== $tool info $sample"
"$tool" info "$sample"

echo
echo "==== $tool render $sample --scale 1/3 --grey -o $out"
mkdir -p "$(dirname "$out")"
"$tool" render "$sample" --scale 1/3 --grey -o "$out"

echo
echo "The page, reduced to a third in grey, is in: $out"
