#!/bin/sh
# run-on-screen.sh WxHxD PREFIX PROGRAM [ARGS...]
# Runs a Windows program under Wine on an Xvfb screen of that size and depth,
# in the Wine prefix PREFIX (one per screen: a prefix's Wine server keeps the
# display it first met).  The prefix is made on first use and its server is
# stopped afterwards, so the next run meets its own screen.
set -u
screen=$1 prefix=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$prefix"
export RASTEL_WINEPREFIX="$prefix" RASTEL_SCREEN="$screen"
# Suites start their screens side by side: begin the search for a free
# display number at one of our own, so that two starts rarely race for it.
xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 $screen" sh -c '
  root=$1; shift
  "$root/scripts/wine-run" "$@"
  status=$?
  WINEPREFIX="$RASTEL_WINEPREFIX" wineserver -w
  exit $status' sh "$root" "$@"
