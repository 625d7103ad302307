#!/bin/sh
# FileDialog of instaid.dll under Wine, on an X server of its own (Xvfb),
# driven like a user with xdotool: the dialog must open with its title, and
# its answer must come back through the export.
#
#   dialog-test.sh WINE_RUN CHOOSE_EXE INSTAID_DLL WORK_DIR
#
# WORK_DIR holds the test's own Wine prefix (made on the first run) and the
# file that gets chosen.
set -eu
if [ -z "${INSTAID_IN_XVFB:-}" ]; then
  export INSTAID_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
wine_run=$1 choose=$2 dll=$3 work=$4
mkdir -p "$work"
export RASTEL_WINEPREFIX="$work/wineprefix"
if [ ! -f "$RASTEL_WINEPREFIX/system.reg" ]; then
  "$wine_run" wineboot --init >/dev/null 2>&1 || true
fi
# Only this prefix's own Wine processes, once the test is done.
trap '"$wine_run" wineserver -k >/dev/null 2>&1 || true' EXIT

pick="$work/pick.DLL"
: > "$pick"
# The name as Wine's drive Z: shows it.
pick_windows=$(printf 'Z:%s' "$pick" | tr / '\\')
failures=0

# dialog TYPE TITLE EXPECTED_PATH ACTION...: runs FileDialog(TYPE), waits for
# the window titled TITLE, does ACTION in it, checks result 1 and the path.
dialog() {
  type=$1 title=$2 expected=$3
  shift 3
  out="$work/out-$type.txt"
  rm -f "$out"
  timeout 120 "$wine_run" "$choose" "$dll" "$type" > "$out" 2>/dev/null &
  pid=$!
  if ! win=$(timeout 60 xdotool search --sync --name "^$title\$" | head -n 1) || [ -z "$win" ]; then
    echo "FAIL: type $type: no window titled \"$title\""
    failures=$((failures + 1))
    "$wine_run" wineserver -k >/dev/null 2>&1 || true
    wait "$pid" || true
    return
  fi
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  sleep 0.5  # the name field takes the focus just after the window shows
  "$@"
  wait "$pid" || true
  want=$(printf 'result=1\npath=%s' "$expected")
  got=$(tr -d '\r' < "$out" 2>/dev/null || true)  # the program's stdout has CR LF
  if [ "$got" = "$want" ]; then
    printf 'ok: type %s, "%s": %s\n' "$type" "$title" "$(printf '%s' "$got" | tr '\n' ' ')"
  else
    printf 'FAIL: type %s, "%s": expected [%s], got [%s]\n' "$type" "$title" "$want" "$got"
    failures=$((failures + 1))
  fi
}

escape() { xdotool key Escape; }
choose_pick() { xdotool type --delay 20 "$pick_windows"; xdotool key Return; }

dialog 1 "Choose logfile" "orbellog.txt" escape
dialog 2 "Choose archive DLL" "" escape
dialog 2 "Choose archive DLL" "$pick_windows" choose_pick
dialog 1 "Choose logfile" "$pick_windows" choose_pick
dialog 3 "Open" "$pick_windows" choose_pick

[ "$failures" -eq 0 ] || { echo "$failures dialog check(s) failed"; exit 1; }
