#!/usr/bin/env bash
# compare-tool.sh BEFORE AFTER [WORK]: runs a table of the tool's commands
# with two builds of the tool (BEFORE and AFTER are the two `rastel`
# programs) over the samples, the page sets and some damaged files, and
# compares standard output, standard error, exit status and the bytes of
# every file written.  Run by hand around a change that must keep every
# output; it prints one line per difference and ends non-zero when any.
#
# The page sets come from RASTEL_CORPUS and RASTEL_FAXCORPUS (as made by
# scripts/make-corpus.sh and scripts/make-fax-corpus.sh); MAN_BEFORE and
# MAN_AFTER, when set, are two folders of man pages to compare too.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1") after=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")

# The inputs: the samples, the corpus, a share of the fax corpus, and
# damaged copies (cut short, bytes flipped by a fixed seed, empty, text).
inputs=("$root"/samples/*.tif)
[ -n "${RASTEL_CORPUS:-}" ] && inputs+=("$RASTEL_CORPUS"/*.tif)
if [ -n "${RASTEL_FAXCORPUS:-}" ]; then
  mapfile -t fax < <(ls "$RASTEL_FAXCORPUS"/*.tif | awk 'NR % 10 == 1')
  inputs+=("${fax[@]}")
fi
hostile=$work/hostile
mkdir -p "$hostile"
: >"$hostile/empty.tif"
printf 'not a TIFF file\n' >"$hostile/text.tif"
python3 - "$hostile" "$root"/samples/*.tif <<'PY'
import os, random, sys
out = sys.argv[1]
rng = random.Random(29)
for path in sys.argv[2:]:
    data = open(path, 'rb').read()
    base = os.path.splitext(os.path.basename(path))[0]
    open(os.path.join(out, base + '-cut.tif'), 'wb').write(data[:len(data) * 2 // 3])
    for k in range(3):
        d = bytearray(data)
        for _ in range(8):
            d[rng.randrange(len(d))] = rng.randrange(256)
        open(os.path.join(out, '%s-flip%d.tif' % (base, k)), 'wb').write(bytes(d))
    d = bytearray(data)
    d[8:40] = bytes(rng.randrange(256) for _ in range(32))
    open(os.path.join(out, base + '-head.tif'), 'wb').write(bytes(d))
PY
inputs+=("$hostile"/*.tif)

# One command per line; FILE is each input in turn, FILES all of them.
per_file=(
  "info FILE"
  "info --json FILE"
  "info --no-blank FILE"
  "blank FILE"
  "blank --json FILE"
  "convert FILE -o out.tif"
  "convert FILE -o out.tif --coding t4 --recode"
  "convert FILE -o out.pdf --pdf-date 2020-01-02T03:04:05"
  "convert FILE -o out.pdf --pdfa --paper a4 --pdf-date 2020-01-02T03:04:05"
  "convert FILE -o out.tif --split"
  "render FILE -o out.pbm"
  "render FILE -o out.pgm --scale 1/3 --grey"
  "render FILE -o out.png --scale 1/2 --rotate 90"
  "render FILE -o out.png --fit 200x200 --coverage"
)
all_files=(
  "info -j 4 FILES"
  "info --json -j 4 FILES"
  "blank -j 3 FILES"
  "blank --json -j 3 FILES"
  "blank -0 FILES"
  "convert FILES -o all.pdf --keep-going --pdf-date 2020-01-02T03:04:05"
  "convert FILES -o all.tif --keep-going -j 4"
)
plain=(
  "--help" "--version" "" "nosuch" "info --help" "render --help" "convert --help" "blank --help"
  "info" "render" "convert" "info --jobs 0 x" "render --scale 0/1 x -o y.png" "convert --pages 0 x"
)

differences=0 runs=0
# run NAME ARGS...: the command under both programs in two fresh folders.
run() {
  local name=$1
  shift
  local b=$work/runs/$name/before a=$work/runs/$name/after
  rm -rf "$b" "$a"
  mkdir -p "$b" "$a"
  (cd "$b" && "$before" "$@" >../before.out 2>../before.err; echo $? >../before.rc)
  (cd "$a" && "$after" "$@" >../after.out 2>../after.err; echo $? >../after.rc)
  runs=$((runs + 1))
  local what
  for what in out err rc; do
    # The program's own name may differ between the two builds.
    if ! cmp -s <(sed "s#$before#RASTEL#g" "$work/runs/$name/before.$what") \
      <(sed "s#$after#RASTEL#g" "$work/runs/$name/after.$what"); then
      echo "DIFFERS ($what): rastel $*"
      differences=$((differences + 1))
    fi
  done
  if ! diff -r -q "$b" "$a" >/dev/null; then
    echo "DIFFERS (files): rastel $*"
    differences=$((differences + 1))
  fi
}

n=0
for command in "${plain[@]}"; do
  # shellcheck disable=SC2086
  run "plain-$((n++))" $command
done
for command in "${per_file[@]}"; do
  for f in "${inputs[@]}"; do
    read -r -a words <<<"$command"
    args=()
    for w in "${words[@]}"; do [ "$w" = FILE ] && args+=("$f") || args+=("$w"); done
    run "file-$((n++))" "${args[@]}"
  done
done
for command in "${all_files[@]}"; do
  read -r -a words <<<"$command"
  args=()
  for w in "${words[@]}"; do [ "$w" = FILES ] && args+=("${inputs[@]}") || args+=("$w"); done
  run "all-$((n++))" "${args[@]}"
done
if [ -n "${MAN_BEFORE:-}" ] && [ -n "${MAN_AFTER:-}" ]; then
  runs=$((runs + 1))
  if ! diff -r -q "$MAN_BEFORE" "$MAN_AFTER"; then
    echo "DIFFERS: man pages"
    differences=$((differences + 1))
  fi
fi
printf 'compare-tool: %d runs over %d inputs, %d differences\n' "$runs" "${#inputs[@]}" "$differences"
[ "$differences" -eq 0 ]
