#!/usr/bin/env bash
# Every test suite of the project, from a fresh clone.
#
#   scripts/test.sh            install what is missing (as root), build, run all
#
# Builds (in build/, or $RASTEL_BUILD):
#   native   librastel.so, libinstaid.so, the tools, the unit and interop suites
#   asan     the same suites with AddressSanitizer and UndefinedBehaviorSanitizer
#   win32    rastel.dll and instaid.dll with mingw-w64; the suites under Wine
#   fuzz     the libFuzzer targets (clang), each run for RASTEL_FUZZ_SECONDS
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${RASTEL_BUILD:-$root/build}
jobs=${RASTEL_JOBS:-$(nproc)}
export RASTEL_FUZZ_SECONDS=${RASTEL_FUZZ_SECONDS:-20}
cd "$root"

step() { printf '\n==== %s\n' "$*"; }

# The builds, the corpus and the Wine prefixes take some 2 GB.
avail_kb=$(mkdir -p "$out" && df -Pk "$out" | awk 'NR == 2 { print $4 }')
if [ -n "$avail_kb" ] && [ "$avail_kb" -lt 3000000 ]; then
  printf 'warning: only %d MB free beside %s; the test command needs some 2 GB\n' \
    $((avail_kb / 1024)) "$out" >&2
fi

step "packages"
scripts/install-deps.sh

step "pages and interop corpus"
mkdir -p "$out"
export RASTEL_PAGES=$out/pages RASTEL_CORPUS=$out/corpus
scripts/make-pages.sh "$RASTEL_PAGES"
scripts/make-corpus.sh "$RASTEL_CORPUS"
export RASTEL_FAXCORPUS=$out/faxcorpus
scripts/make-fax-corpus.sh "$RASTEL_FAXCORPUS"
python3 scripts/gen-fax-codes.py --check

step "format"
format_ok=1
scripts/check-format.sh || format_ok=0

failed=()
passed_total=0 failed_total=0
suite() { # name ctest-args...
  local name=$1; shift
  local log=$out/$name-ctest.log
  if ! ctest --test-dir "$out/$name" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"; then :; fi
  # ctest's summary: "N% tests passed, F tests failed out of T"
  local line f t
  line=$(grep -E 'tests failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -z "$line" ]; then
    failed+=("$name (no tests ran)"); return
  fi
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed_total=$((passed_total + t - f)); failed_total=$((failed_total + f))
  [ "$f" -eq 0 ] || failed+=("$name")
}

step "native build"
cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASTEL_BENCH=ON >/dev/null
cmake --build "$out/native" -j "$jobs"
step "native suites"
suite native

step "sanitizer build"
cmake -S . -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEL_SANITIZE=ON >/dev/null
cmake --build "$out/asan" -j "$jobs"
step "sanitizer suites"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 suite asan

step "Windows build (mingw-w64)"
cmake -S . -B "$out/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$out/win32" -j "$jobs"
export RASTEL_WINEPREFIX=$out/win32/wineprefix
scripts/wine-run wineboot --init >/dev/null 2>&1 || true
# Let the server write the new prefix out; the other prefixes are copies of it.
WINEPREFIX=$RASTEL_WINEPREFIX wineserver -w 2>/dev/null || true
export RASTEL_WINE_BASE=$RASTEL_WINEPREFIX
step "exports of the DLLs"
scripts/check-exports.sh "$out/win32"
step "suites under Wine"
suite win32

step "fuzz build (clang)"
cmake -S . -B "$out/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEL_FUZZ=ON -DRASTEL_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out/fuzz" -j "$jobs"
step "fuzzing, ${RASTEL_FUZZ_SECONDS}s a target"
suite fuzz

[ "$format_ok" = 1 ] || failed+=("format")

printf '\n'
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED suites: %s\n' "${failed[*]}"
fi
printf 'ctest: %d passed, %d failed\n' "$passed_total" "$failed_total"
[ ${#failed[@]} -eq 0 ]
