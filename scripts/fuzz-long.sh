#!/usr/bin/env bash
# fuzz-long.sh [TARGET...]: a longer fuzzing run than the test command's.
# Builds the fuzz build (clang; in $RASTEL_BUILD/fuzz, default build/fuzz)
# and runs every fuzz target, or the ones named (e.g. fuzz_ini_merge), for
# RASTEL_FUZZ_SECONDS each (default 600).  Each target keeps its corpus in
# $RASTEL_BUILD/fuzz-corpus/<name>, which grows from run to run; the run
# starts from it, the committed seeds (fuzz/seeds/<name>) and, when
# RASTEL_CORPUS is set, the interop corpus.  Crashes land in
# $RASTEL_BUILD/fuzz-artifacts/<name>; commit them as seeds once fixed.
# Exits non-zero when any target crashed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${RASTEL_BUILD:-$root/build}
seconds=${RASTEL_FUZZ_SECONDS:-600}
jobs=${RASTEL_JOBS:-4}
cmake -S "$root" -B "$out/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEL_FUZZ=ON \
  -DRASTEL_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out/fuzz" -j "$jobs"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
failed=()
for name in "${targets[@]}"; do
  fuzzer=$out/fuzz/fuzz/$name
  [ -x "$fuzzer" ] || { echo "no fuzz target $name" >&2; failed+=("$name"); continue; }
  short=${name#fuzz_}
  corpus=$out/fuzz-corpus/$name artifacts=$out/fuzz-artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus")
  [ -d "$root/fuzz/seeds/$short" ] && dirs+=("$root/fuzz/seeds/$short")
  [ -n "${RASTEL_CORPUS:-}" ] && [ -d "$RASTEL_CORPUS/seeds/$short" ] && dirs+=("$RASTEL_CORPUS/seeds/$short")
  before=$(find "$corpus" -type f | wc -l)
  printf '==== %s: %ss from %d corpus files\n' "$name" "$seconds" "$before"
  # New inputs go into the first directory, the persistent corpus.
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${dirs[@]}" >"$artifacts/fuzz.log" 2>&1; then
    grep -E 'stat::number_of_executed_units' "$artifacts/fuzz.log" || true
  else
    tail -40 "$artifacts/fuzz.log"
    failed+=("$name")
  fi
  printf '     corpus now %d files\n' "$(find "$corpus" -type f | wc -l)"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
