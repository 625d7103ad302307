#!/bin/sh
# FileDialog on an X server of its own (Xvfb), driven like a user with
# xdotool: the dialog must open with its title, and its answer must come back
# through the export.  Under Wine (instaid.dll, the system's open-file
# dialog) or natively (libinstaid.so, zenity).
#
#   dialog-test.sh wine WINE_RUN CHOOSE_EXE INSTAID_DLL WORK_DIR
#   dialog-test.sh native - CHOOSE LIBINSTAID_SO WORK_DIR
#
# WORK_DIR holds the test's own Wine prefix (made on the first run) and the
# file that gets chosen.
set -eu
if [ -z "${INSTAID_IN_XVFB:-}" ]; then
  # Two xvfb-run -a starting at once (a parallel ctest) can pick the same
  # display and one server fails to start: then it is tried again.  The
  # marker tells a server that never started from a failed test.
  mkdir -p "$5"
  export INSTAID_IN_XVFB="$5/started"
  for try in 1 2 3; do
    rm -f "$INSTAID_IN_XVFB"
    status=0
    xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@" || status=$?
    [ -f "$INSTAID_IN_XVFB" ] && exit $status
    echo "note: no X server on try $try"
    sleep $try
  done
  echo "FAIL: xvfb-run could not start an X server"
  exit 1
fi
: > "$INSTAID_IN_XVFB"
mode=$1 wine_run=$2 choose=$3 lib=$4 work=$5
mkdir -p "$work"
pick="$work/pick.DLL"
: > "$pick"
if [ "$mode" = wine ]; then
  export RASTEL_WINEPREFIX="$work/wineprefix"
  if [ ! -f "$RASTEL_WINEPREFIX/system.reg" ]; then
    "$wine_run" wineboot --init >/dev/null 2>&1 || true
  fi
  # Only this prefix's own Wine processes, once the test is done.
  trap '"$wine_run" wineserver -k >/dev/null 2>&1 || true' EXIT
  launcher=$wine_run
  stop_all() { "$wine_run" wineserver -k >/dev/null 2>&1 || true; }
  # The name as Wine's drive Z: shows it.
  picked=$(printf 'Z:%s' "$pick" | tr / '\\')
  settle=0.5  # the name field takes the focus just after the window shows
else
  launcher=env
  stop_all() { kill "$pid" 2>/dev/null || true; }
  picked=$pick
  settle=2  # the file chooser takes a moment before it reads keys
fi
failures=0

# dialog TYPE TITLE EXPECTED_PATH ACTION...: runs FileDialog(TYPE), waits for
# the window titled TITLE, does ACTION in it, checks result 1 and the path.
dialog() {
  type=$1 title=$2 expected=$3
  shift 3
  out="$work/out-$type.txt"
  rm -f "$out"
  timeout 120 "$launcher" "$choose" "$lib" "$type" > "$out" 2>/dev/null &
  pid=$!
  if ! win=$(timeout 60 xdotool search --sync --name "^$title\$" | head -n 1) || [ -z "$win" ]; then
    echo "FAIL: type $type: no window titled \"$title\""
    failures=$((failures + 1))
    stop_all
    wait "$pid" || true
    return
  fi
  # The keys go again, up to three times, while the dialog stays open: a
  # dialog still busy with its first drawing can miss them.
  attempt=0
  while [ $attempt -lt 3 ] && kill -0 "$pid" 2>/dev/null; do
    attempt=$((attempt + 1))
    [ $attempt -eq 1 ] || echo "note: type $type: keys sent again (attempt $attempt)"
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    sleep "$settle"
    "$@"
    waited=0
    while [ $waited -lt 30 ] && kill -0 "$pid" 2>/dev/null; do
      sleep 0.5
      waited=$((waited + 1))
    done
  done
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
if [ "$mode" = wine ]; then
  # The name field has the focus: the full name goes there.
  choose_pick() { xdotool type --delay 20 "$picked"; sleep 0.5; xdotool key Return; }
else
  # The file chooser's location field, emptied, takes the full name.
  choose_pick() {
    xdotool key ctrl+l; sleep 0.3; xdotool key ctrl+a
    xdotool type --delay 20 "$picked"; sleep 0.5; xdotool key Return
  }
fi

dialog 1 "Choose logfile" "orbellog.txt" escape
dialog 2 "Choose archive DLL" "" escape
dialog 2 "Choose archive DLL" "$picked" choose_pick
dialog 1 "Choose logfile" "$picked" choose_pick
# zenity's own title for a plain dialog is not ours to fix.
if [ "$mode" = wine ]; then dialog 3 "Open" "$picked" choose_pick; fi

[ "$failures" -eq 0 ] || { echo "$failures dialog check(s) failed"; exit 1; }
