#!/usr/bin/env bash
# full-disk-test.sh RUNNER PROGRAM: runs the FullDisk tests of the unit
# program PROGRAM on a small tmpfs of their own (1 MB), natively (RUNNER -)
# or under Wine (RUNNER scripts/wine-run), where the tmpfs is a drive letter
# of the prefix.  Mounting needs root: without it the test is skipped
# (exit 77) with a message saying so.
set -euo pipefail
runner=$1 program=$2
mnt=$(mktemp -d "${TMPDIR:-/tmp}/instaid-full-disk-XXXXXX")
link=
cleanup() {
  [ -n "$link" ] && rm -f "$link"
  umount "$mnt" 2>/dev/null || true
  rmdir "$mnt"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=1m,mode=1777 instaid-full-disk "$mnt" 2>/dev/null; then
  echo "SKIPPED: a small tmpfs cannot be mounted here (needs root); the full-disk test did not run"
  exit 77
fi
if [ "$runner" = - ]; then
  INSTAID_FULL_DISK=$mnt "$program" --gtest_filter='FullDisk.*'
else
  prefix=${RASTEL_WINEPREFIX:-$HOME/.wine-rastel}
  [ -d "$prefix/dosdevices" ] || "$runner" wineboot --init >/dev/null 2>&1 || true
  for letter in r s t u v w x y; do
    [ -e "$prefix/dosdevices/$letter:" ] || [ -L "$prefix/dosdevices/$letter:" ] || break
  done
  link=$prefix/dosdevices/$letter:
  ln -s "$mnt" "$link"
  INSTAID_FULL_DISK="$letter:\\" "$runner" "$program" --gtest_filter='FullDisk.*'
fi
