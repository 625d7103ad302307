#!/bin/bash
# The tool reads every page of a file whose later pages take fields from
# page 1 with reads that grow with the pages, not with their square: the
# file reads (system calls, counted by strace) of `blank` and `info` on
# 600 pages are fewer than 8 times those on 150 pages (a walk from page 1
# for each page makes it about 16 times).  A count, not a time.
#
# usage: walk-test.sh RASTEL WORKDIR
set -euo pipefail
tool=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
mkdir -p "$work"
reads() { # pages command...
  local file=$work/inherit-$1.tif
  python3 "$here/inherit-pages.py" "$1" "$file"
  shift
  strace -f -qq -c -e trace=read,lseek,pread64 -o "$work/strace.txt" "$tool" "$@" "$file" \
    >/dev/null 2>&1 || true
  awk '$NF == "total" { print $(NF-1) }' "$work/strace.txt"
}
fail=0
for command in "blank" "info"; do
  # shellcheck disable=SC2086
  small=$(reads 150 $command)
  # shellcheck disable=SC2086
  large=$(reads 600 $command)
  if ((large < 8 * small)); then
    echo "ok: rastel $command: $small reads for 150 pages, $large for 600"
  else
    echo "FAIL: rastel $command: $small reads for 150 pages, $large for 600 (quadratic)"
    fail=1
  fi
done
exit $fail
