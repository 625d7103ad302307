#!/usr/bin/env bash
# bench.sh [benchmark filter]: runs the benchmarks beside their peers on real
# pages and prints, for every operation and input, how many times faster
# rastel is than each peer (peer time / rastel time).
#
# Benchmarks are named "op:input:impl"; every impl other than "rastel" is a
# peer of the "rastel" entry with the same op and input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${RASTEL_BUILD:-$root/build}
"$root/scripts/install-deps.sh"
export RASTEL_PAGES=${RASTEL_PAGES:-$out/pages}
"$root/scripts/make-pages.sh" "$RASTEL_PAGES"
cmake -S "$root" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASTEL_BENCH=ON >/dev/null
cmake --build "$out/native" --target rastel_bench -j "$(nproc)" >/dev/null
json=$out/bench.json
"$out/native/bench/rastel_bench" --benchmark_filter="${1:-.}" --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
times = {}
for b in runs:
    parts = b["name"].split("/")[0].split(":")
    if len(parts) != 3:
        continue
    times[tuple(parts)] = b["real_time"]
print("\n%-28s %-14s %-12s %10s" % ("operation", "input", "peer", "rastel x"))
for (op, inp, impl), t in sorted(times.items()):
    if impl == "rastel":
        continue
    ours = times.get((op, inp, "rastel"))
    if ours:
        print("%-28s %-14s %-12s %9.2fx" % (op, inp, impl, t / ours))

# The same ratios as one table: an operation and peer a row, a page a column.
ratios = {}
for (op, inp, impl), t in times.items():
    ours = times.get((op, inp, "rastel"))
    if impl != "rastel" and ours:
        ratios.setdefault((op, impl), {})[inp] = t / ours
pages = sorted({inp for row in ratios.values() for inp in row})
if ratios:
    print("\n%-40s" % "peer time / rastel time" + "".join("%10s" % p for p in pages))
    for (op, impl) in sorted(ratios):
        row = ratios[(op, impl)]
        print("%-40s" % (op + " vs " + impl) +
              "".join("%10s" % ("%.2f" % row[p] if p in row else "-") for p in pages))
PY
