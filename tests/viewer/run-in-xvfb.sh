#!/bin/sh
# run-in-xvfb.sh WxHxD PREFIX COMMAND [ARGS...]
# Runs a Linux COMMAND (the viewer's test driver) inside an Xvfb screen of
# that size and depth, with RASTEL_WINEPREFIX set to PREFIX (one per screen:
# a prefix's Wine server keeps the display it first met).  Afterwards the
# prefix's Wine server is stopped, so nothing of the run stays behind.
set -u
screen=$1 prefix=$2
shift 2
mkdir -p "$prefix"
export RASTEL_WINEPREFIX="$prefix" RASTEL_SCREEN="$screen"
# Suites start their screens side by side: begin the search for a free
# display number at one of our own, so that two starts rarely race for it.
xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 $screen" sh -c '
  "$@"
  status=$?
  WINEPREFIX="$RASTEL_WINEPREFIX" timeout 30 wineserver -k 2>/dev/null
  WINEPREFIX="$RASTEL_WINEPREFIX" timeout 30 wineserver -w 2>/dev/null
  exit $status' sh "$@"
