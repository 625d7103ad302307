#!/usr/bin/env bash
# installer-test.sh SETUP DRIVER FOLDER_ARCHIVE_DLL RASTEL_DLL SOURCE WORK
#
# rastel-view-setup.exe under Wine on an X server of its own (Xvfb), driven
# by control ids with driver.exe (driver.c), in a Wine prefix of its own:
#   1-3  the Viewer Setup page left with Cancel, Escape and the close box:
#        nothing installed; its captions set and fitting their controls
#   4    a first install: defaults shown, bad numbers refused naming their
#        field, both choosers (one cancelled), Add/Remove, Back and Next,
#        Enter; the files, the registration, the INI byte for byte
#   5    an upgrade over a user's INI (changed values, added archives,
#        unknown and retired keys), interactive and then silent (/S): the
#        user's values and keys kept (but for the one changed on the page),
#        new defaults added, retired keys gone
#   6    the installed viewer with that INI: archives in priority order (a
#        broken and a missing DLL named, the others still asked), the cache
#        (a second open not asking the DLL, never more than `files`), an
#        identifier that leaves the folder refused, the log at its level
#        and rotated at its size
#   7    the uninstaller with /S: files and registration gone, INI kept
#   8    a silent first install: the defaults; the uninstaller with
#        /REMOVESETTINGS: the INI gone too
set -euo pipefail
setup=$1 driver=$2 folder_dll=$3 rastel_dll=$4 src=$5 work=$6
if [ -z "${INSTALLER_IN_XVFB:-}" ]; then
  mkdir -p "$work"
  export INSTALLER_IN_XVFB="$work/started"
  for try in 1 2 3; do
    rm -f "$INSTALLER_IN_XVFB"
    status=0
    xvfb-run -a -n $((100 + $$ % 800 + try)) -s "-screen 0 1024x768x24" "$0" "$@" || status=$?
    [ -f "$INSTALLER_IN_XVFB" ] && exit $status
    echo "note: no X server on try $try"
    sleep $try
  done
  echo "FAIL: xvfb-run could not start an X server"
  exit 1
fi
: > "$INSTALLER_IN_XVFB"
wine_run=$src/scripts/wine-run
here=$(cd "$(dirname "$0")" && pwd)
work=$(cd "$work" && pwd)
t=$work/t
rm -rf "$work/prefix" "$t"
mkdir -p "$t"
export RASTEL_WINEPREFIX=$work/prefix
trap 'WINEPREFIX=$RASTEL_WINEPREFIX timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
win() { printf 'Z:%s' "$1" | tr / '\\'; }
# The prefix is made (or copied) before two programs start in it at once.
"$wine_run" cmd /c echo >/dev/null 2>&1 || true
user=$(ls "$RASTEL_WINEPREFIX/drive_c/users" | grep -v '^Public$' | head -n 1)
profile=$RASTEL_WINEPREFIX/drive_c/users/$user
ini=$profile/AppData/Roaming/rastel-view.ini
instdir=$profile/AppData/Local/Programs/rastel-view
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\rastel-view'
T=$(win "$t")
title="rastel-view 1.0.0 Setup"

# What the tests work on: a folder archive's tree, an empty one, a file
# beside the tree that no identifier may reach, a DLL that is no archive.
mkdir -p "$t/docs/2026" "$t/empty" "$t/logs" "$t/archives"
cp "$src/samples/page-t6.tif" "$t/docs/2026/letter-1.tif"
cp "$src/samples/two-pages.tif" "$t/docs/scan-7.tif"
cp "$src/samples/page-t6.tif" "$t/docs/a"
cp "$src/samples/page-t6.tif" "$t/secret.tif"
cp "$folder_dll" "$t/archives/folder-archive.dll"
cp "$rastel_dll" "$t/broken.dll"

# drive NAME: runs the driver on the script on standard input.
drive() {
  local name=$1
  cat > "$t/$name.txt"
  echo "-- $name"
  timeout 120 "$wine_run" "$driver" "$(win "$t/$name.txt")" || fail "$name"
}
# setup_run NAME STATUS ARGS...: the installer in the background, ending
# with STATUS; setup_wait waits for it.
setup_run() {
  setup_name=$1 setup_status=$2
  shift 2
  timeout 120 "$wine_run" "$setup" "$@" > "$t/$setup_name.out" 2>&1 &
  setup_pid=$!
}
setup_wait() {
  local status=0
  wait "$setup_pid" || status=$?
  [ "$status" = "$setup_status" ] || fail "$setup_name: the installer ended with $status, not $setup_status"
}
nothing_installed() {
  [ ! -e "$instdir" ] || fail "$1: $instdir made"
  [ ! -e "$ini" ] || fail "$1: $ini made"
}
# fill TEMPLATE: the template with its names filled in, CR LF lines.
fill() {
  sed -e "s|@USER@|$user|g" -e "s|@T@|$(printf '%s' "$T" | sed 's/\\/\\\\/g')|g" "$1" | sed 's/$/\r/'
}
# same_bytes TEMPLATE FILE: FILE is the filled template byte for byte.
same_bytes() {
  fill "$1" > "$t/expected.ini"
  cmp "$t/expected.ini" "$2" || {
    diff "$t/expected.ini" "$2" | cat -A | head -40
    fail "$2 differs from $(basename "$1")"
  }
}
# open_id TITLE ID: File > Open from archive... in the viewer's window TITLE.
open_id() {
  printf 'window %s\ncommand 40900\nwindow Open from archive\nset 100 %s\nclick 1\n' "$1" "$2"
}

# ---- 1-3: leaving the page by Cancel, Escape, the close box
setup_run cancel 1
drive cancel <<END
window $title: Installation Folder
click 1
window Viewer Setup
captions
shot $T\\viewer-setup.bmp
click 2
gone Viewer Setup
END
setup_wait
nothing_installed cancel
for way in escape close; do
  setup_run $way 1
  if [ $way = escape ]; then action="key 1016 27"; else action=close; fi
  drive $way <<END
window $title: Installation Folder
click 1
window Viewer Setup
$action
gone Viewer Setup
END
  setup_wait
  nothing_installed $way
done
(bmptopnm "$t/viewer-setup.bmp" | pnmtopng > "$work/viewer-setup.png") 2>/dev/null || true

# ---- 4: a first install
setup_run first 0
drive first <<END
window $title: Installation Folder
click 1
window Viewer Setup
# the defaults
expect 1016 20
expect 1009 C:\\users\\$user\\AppData\\Local\\rastel-view\\cache
checked 1011 1
expect 1028 1
expect 1015 1024
expect 1014 C:\\users\\$user\\AppData\\Local\\rastel-view\\rastel-view.log
count 1000 1
item 1000 0 documents (100)
expect 1003 documents
# numbers out of range are named
set 1016 0
click 1
dialog Viewer Setup - check
contains Files (cache) must be a whole number from 1 to 10000.
click 1
window Viewer Setup
set 1016 2
set 1028 x
click 1
dialog Viewer Setup - check
contains Level (logging) must be a whole number from 0 to 3.
click 1
window Viewer Setup
set 1028 3
set 1015 1
set 1009 $T\\cache
click 1011
checked 1011 0
# the log file's chooser: cancelled (its preset name is not taken), then a file
click 1013
window Choose logfile
disabled Viewer Setup
click 2
window Viewer Setup
expect 1014 C:\\users\\$user\\AppData\\Local\\rastel-view\\rastel-view.log
click 1013
window Choose logfile
setfile $T\\logs\\viewer.log
window Viewer Setup
expect 1014 $T\\logs\\viewer.log
# an archive through the DLL chooser, another added and removed
set 1003 local
click 1005
window Choose archive DLL
disabled Viewer Setup
setfile $T\\archives\\folder-archive.dll
window Viewer Setup
expect 1004 $T\\archives\\folder-archive.dll
set 1031 5
click 1001
count 1000 2
item 1000 1 local (5)
set 1003 spare
set 1004 $T\\spare.dll
set 1031 7
click 1001
count 1000 3
select 1000 2
click 1002
count 1000 2
select 1000 0
expect 1003 documents
# Back to the folder page and Next again: what was typed is still there
click 4
gone Viewer Setup
window $title: Installation Folder
click 1
window Viewer Setup
expect 1016 2
expect 1009 $T\\cache
checked 1011 0
count 1000 2
# Enter in a field is Next
key 1016 13
gone Viewer Setup
window $title: Completed
click 1
gone $title: Completed
END
setup_wait
for f in rastel-view.exe rastel.dll rastel.exe folder-archive.dll uninstall.exe docs/README.md \
  docs/viewer-ini.md docs/archive-dll.md docs/installer.md docs/rastel_archive.h; do
  [ -f "$instdir/$f" ] || fail "first: $f not installed"
done
[ ! -e "$instdir/rastel-view.ini" ] || fail "first: an INI beside the program"
"$wine_run" reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' ||
  fail "first: not registered in $key"
same_bytes "$here/expected-first.ini" "$ini"
# The installer's manifest: common controls 6, as the invoking user.
grep -aq 'Microsoft.Windows.Common-Controls' "$setup" || fail "no common controls 6 in the manifest"
grep -aq 'asInvoker' "$setup" || fail "not asInvoker in the manifest"

# ---- 5: upgrades over a user's INI
fill "$here/user.ini" > "$ini"
setup_run upgrade 0
drive upgrade <<END
window $title: Installation Folder
click 1
window Viewer Setup
# the user's values, and the defaults where the user has none
expect 1016 2
expect 1028 3
expect 1015 1
expect 1014 $T\\logs\\viewer.log
checked 1011 1
count 1000 4
item 1000 0 documents (100)
item 1000 2 broken (1)
# a value changed on the page replaces the user's
select 1000 1
expect 1003 local
expect 1031 5
set 1031 6
click 1001
item 1000 1 local (6)
click 1
gone Viewer Setup
window $title: Completed
click 1
gone $title: Completed
END
setup_wait
same_bytes "$here/expected-upgrade.ini" "$ini"
timeout 120 "$wine_run" "$setup" /S || fail "silent upgrade"
same_bytes "$here/expected-upgrade.ini" "$ini"

# ---- 6: the installed viewer with the installed INI (no --settings)
log=$t/logs/viewer.log tlog=$t/viewer-test.log
TL=$(win "$tlog")
timeout 120 "$wine_run" "$instdir/rastel-view.exe" --test-log "$TL" > /dev/null 2>&1 &
viewer_pid=$!
drive viewer <<END
$(open_id rastel-view 2026/letter-1)
dialog rastel-view
contains Archive "broken": $T\\broken.dll is not an archive DLL (it lacks _RastelArchiveOpen@8).
contains Archive "missing": $T\\nothere.dll does not exist.
click 1
lines $TL 1 archive-open 2026/letter-1 from=documents
$(open_id "2026/letter-1 - rastel-view" 2026/letter-1)
lines $TL 1 archive-open 2026/letter-1 from=cache
$(open_id "2026/letter-1 - rastel-view" scan-7)
lines $TL 1 archive-open scan-7 from=documents
$(open_id "scan-7 - rastel-view" 2026/letter-1)
lines $TL 2 archive-open 2026/letter-1 from=cache
$(open_id "2026/letter-1 - rastel-view" a)
lines $TL 1 archive-open a from=documents
lines $TL 1 cache-evict scan-7
$(open_id "a - rastel-view" ../secret.tif)
dialog rastel-view
contains Archive "documents": not a document identifier of a folder archive
click 1
window a - rastel-view
close
gone a - rastel-view
END
wait "$viewer_pid" || fail "the viewer ended with a failure"
count() { grep -c -- "$1" "$tlog" || true; }
[ "$(count 'archive-fetch documents 2026/letter-1 result=0')" = 1 ] ||
  fail "the archive was asked again for a cached document"
[ "$(count 'archive-fetch local 2026/letter-1 result=1')" = 1 ] || fail "the empty archive not asked first"
[ "$(count 'archive-fetch broken')" = 0 ] || fail "the broken DLL was asked"
[ "$(count 'archive-fetch .* ../secret.tif result=0')" = 0 ] || fail "../secret.tif fetched"
[ "$(count 'message Archive "broken"')" = 1 ] || fail "the broken DLL not named once"
cached=$(ls "$t/cache" | grep -c '^doc-.*\.tif$' || true)
[ "$cached" = 2 ] || fail "the cache holds $cached documents, not 2"
[ "$(cut -f2 "$t/cache/index.txt" | tr -d '\r' | tr '\n' ' ')" = "a 2026/letter-1 " ] ||
  fail "cache index: $(cat "$t/cache/index.txt")"
# The log: rotated at 1 KB, lines of every level up to 3, the texts shown.
[ -f "$log.1" ] || fail "the log was not rotated"
for f in "$log" "$log.1"; do
  [ "$(stat -c %s "$f")" -le 1024 ] || fail "$f is over 1 KB"
  if grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (error|warning|info) .*'$'\r''$' "$f"; then
    fail "$f has a line not in the log's form"
  fi
done
grep -q 'info document "a" fetched from Archive "documents"' "$log" "$log.1" || fail "no fetch in the log"
shown=$(grep '^message ' "$tlog" | tail -n 1 | sed 's/^message //')
grep -qF "error $shown" "$log" || fail "the last message shown is not in the log"

# Level 1: errors only.
sed -i 's/^level=3\r$/level=1\r/' "$ini"
rm -f "$log" "$log.1"
timeout 120 "$wine_run" "$instdir/rastel-view.exe" > /dev/null 2>&1 &
viewer_pid=$!
drive errors <<END
$(open_id rastel-view no-such-document)
dialog rastel-view
contains No archive has the document "no-such-document".
click 1
window rastel-view
close
gone rastel-view
END
wait "$viewer_pid" || fail "the viewer ended with a failure"
grep -q ' error No archive has the document "no-such-document"\.' "$log" || fail "level 1: no error line"
if grep -qvE '^[^ ]+ [^ ]+ error ' "$log"; then
  fail "level 1: lines other than errors: $(grep -vE '^[^ ]+ [^ ]+ error ' "$log")"
fi

# ---- 7: the uninstaller, silently
timeout 60 "$wine_run" "$instdir/uninstall.exe" /S || fail "uninstall"
# It goes on from a copy of itself: wait for it.
for _ in $(seq 1 300); do
  [ -e "$instdir" ] || break
  sleep 0.1
done
WINEPREFIX=$RASTEL_WINEPREFIX timeout 60 wineserver -w || true
[ ! -e "$instdir" ] || fail "uninstall: $(find "$instdir") left"
if "$wine_run" reg query "$key" >/dev/null 2>&1; then fail "uninstall: still registered"; fi
[ -f "$ini" ] || fail "uninstall: the user's INI removed"

# ---- 8: a silent first install takes the defaults; /REMOVESETTINGS removes the INI
rm -f "$ini"
timeout 120 "$wine_run" "$setup" /S || fail "silent install"
same_bytes "$here/expected-silent.ini" "$ini"
[ -f "$instdir/rastel-view.exe" ] || fail "silent install: no rastel-view.exe"
timeout 60 "$wine_run" "$instdir/uninstall.exe" /S /REMOVESETTINGS || fail "uninstall /REMOVESETTINGS"
for _ in $(seq 1 300); do
  [ -e "$instdir" ] || break
  sleep 0.1
done
WINEPREFIX=$RASTEL_WINEPREFIX timeout 60 wineserver -w || true
[ ! -e "$instdir" ] || fail "uninstall /REMOVESETTINGS: $(find "$instdir") left"
[ ! -e "$ini" ] || fail "uninstall /REMOVESETTINGS: the INI kept"
echo "installer: ok"
