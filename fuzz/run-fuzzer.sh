#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEED_DIR WORK_DIR: a bounded libFuzzer run.
# First every committed seed (crashers found earlier included) runs once;
# then the fuzzer explores for RASTEL_FUZZ_SECONDS from the seeds and, when
# RASTEL_CORPUS is set, the interop corpus.  Any crash fails the test.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
seconds=${RASTEL_FUZZ_SECONDS:-20}
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
dirs=("$work/corpus")
if [ -d "$seeds" ]; then
  "$fuzzer" -runs=0 "$seeds" >"$work/replay.log" 2>&1 || { tail -40 "$work/replay.log"; exit 1; }
  dirs+=("$seeds")
fi
if [ -n "${RASTEL_CORPUS:-}" ] && [ -d "$RASTEL_CORPUS/seeds/$(basename "$seeds")" ]; then
  dirs+=("$RASTEL_CORPUS/seeds/$(basename "$seeds")")
fi
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "${dirs[@]}" >"$work/fuzz.log" 2>&1 || {
  tail -60 "$work/fuzz.log"; ls "$work/artifacts"; exit 1; }
grep -E 'stat::number_of_executed_units' "$work/fuzz.log" || true
