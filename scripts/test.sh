#!/usr/bin/env bash
# Every test suite of the project, from a fresh clone.
#
#   scripts/test.sh            install what is missing (as root), build, run all
#   scripts/test.sh STAGE...   only those stages, in the order below
#
# Stages:
#   packages  install what is missing (scripts/install-deps.sh)
#   sets      make the page sets and the interop corpus (and check the fax codes)
#   format    scripts/check-format.sh
#   native    librastel.so, libinstaid.so, the tools, the unit and interop suites
#   asan      the same suites with AddressSanitizer and UndefinedBehaviorSanitizer
#   win32     rastel.dll and instaid.dll with mingw-w64; the suites under Wine
#   fuzz      the libFuzzer targets (clang), each run for RASTEL_FUZZ_SECONDS
# The suites find the page sets in $RASTEL_PAGES, $RASTEL_CORPUS and
# $RASTEL_FAXCORPUS, by default the ones the sets stage makes beside the
# builds.  Builds go in build/, or $RASTEL_BUILD.
# Exits non-zero when anything fails (2 for an unknown stage).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${RASTEL_BUILD:-$root/build}
jobs=${RASTEL_JOBS:-$(nproc)}
export RASTEL_FUZZ_SECONDS=${RASTEL_FUZZ_SECONDS:-20}
cd "$root"

all_stages=(packages sets format native asan win32 fuzz)
declare -A chosen=()
if [ $# -eq 0 ]; then
  for stage in "${all_stages[@]}"; do chosen[$stage]=1; done
fi
for stage in "$@"; do
  case " ${all_stages[*]} " in
    *" $stage "*) chosen[$stage]=1 ;;
    *)
      printf 'test.sh: no such stage: %s (stages: %s)\n' "$stage" "${all_stages[*]}" >&2
      exit 2
      ;;
  esac
done
want() { [ -n "${chosen[$1]:-}" ]; }

step() { printf '\n==== %s\n' "$*"; }

# The builds, the corpus and the Wine prefixes take some 2 GB.
avail_kb=$(mkdir -p "$out" && df -Pk "$out" | awk 'NR == 2 { print $4 }')
if [ -n "$avail_kb" ] && [ "$avail_kb" -lt 3000000 ]; then
  printf 'warning: only %d MB free beside %s; the test command needs some 2 GB\n' \
    $((avail_kb / 1024)) "$out" >&2
fi

if want packages; then
  step "packages"
  scripts/install-deps.sh
fi

mkdir -p "$out"
# The sets stage makes the sets beside the builds; without it the suites
# use the ones named in the environment, else those beside the builds.
if want sets; then
  unset RASTEL_PAGES RASTEL_CORPUS RASTEL_FAXCORPUS
fi
export RASTEL_PAGES=${RASTEL_PAGES:-$out/pages} RASTEL_CORPUS=${RASTEL_CORPUS:-$out/corpus}
export RASTEL_FAXCORPUS=${RASTEL_FAXCORPUS:-$out/faxcorpus}
if want sets; then
  step "pages and interop corpus"
  scripts/make-pages.sh "$RASTEL_PAGES"
  scripts/make-corpus.sh "$RASTEL_CORPUS"
  scripts/make-fax-corpus.sh "$RASTEL_FAXCORPUS"
  python3 scripts/gen-fax-codes.py --check
fi

format_ok=1
if want format; then
  step "format"
  scripts/check-format.sh || format_ok=0
fi

failed=()
passed_total=0 failed_total=0
suite() { # name ctest-args...
  local name=$1; shift
  local log=$out/$name-ctest.log junit=$out/$name-ctest.xml
  rm -f "$junit"
  if ! ctest --test-dir "$out/$name" --output-on-failure --output-junit "$junit" -j "$jobs" "$@" \
    2>&1 | tee "$log"; then :; fi
  # ctest's JUnit report: every test that was not disabled counts, those
  # with status "fail" failed (a skipped test counts as passed, as in
  # ctest's own summary).
  local counts p f
  counts=$(python3 scripts/junit-counts.py "$junit" 2>/dev/null || true)
  if [ -z "$counts" ]; then
    failed+=("$name (no tests ran)"); return
  fi
  read -r p f <<<"$counts"
  passed_total=$((passed_total + p)); failed_total=$((failed_total + f))
  [ "$f" -eq 0 ] || failed+=("$name")
}

if want native; then
  step "native build"
  cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASTEL_BENCH=ON >/dev/null
  cmake --build "$out/native" -j "$jobs"
  step "native suites"
  suite native
fi

if want asan; then
  step "sanitizer build"
  cmake -S . -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEL_SANITIZE=ON >/dev/null
  cmake --build "$out/asan" -j "$jobs"
  step "sanitizer suites"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 suite asan
fi

if want win32; then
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
fi

if want fuzz; then
  step "fuzz build (clang)"
  cmake -S . -B "$out/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEL_FUZZ=ON -DRASTEL_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$out/fuzz" -j "$jobs"
  step "fuzzing, ${RASTEL_FUZZ_SECONDS}s a target"
  suite fuzz
fi

[ "$format_ok" = 1 ] || failed+=("format")

printf '\n'
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED suites: %s\n' "${failed[*]}"
fi
printf 'ctest: %d passed, %d failed\n' "$passed_total" "$failed_total"
[ ${#failed[@]} -eq 0 ]
