#!/usr/bin/env bash
# test_command.sh ROOT WORK: scripts/test.sh refuses an unknown stage before
# doing anything, and scripts/junit-counts.py counts a ctest JUnit report
# as ctest's summary does (disabled left out, skipped passed, failed
# failed).
set -uo pipefail
root=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
bad=0
fail() { echo "FAIL: $*"; bad=1; }

RASTEL_BUILD=$work/build bash "$root/scripts/test.sh" native nosuch >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 2 ] || fail "unknown stage: exit status $rc, not 2"
grep -q 'test.sh: no such stage: nosuch (stages: packages sets format native asan win32 fuzz)' \
  "$work/err" || fail "unknown stage: message: $(cat "$work/err")"
! grep -q '====' "$work/out" || fail "unknown stage: a stage ran"
[ ! -e "$work/build/native" ] || fail "unknown stage: a build was made"

cat >"$work/report.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="5" failures="1" disabled="1" skipped="1">
  <testcase name="a" classname="a" time="1" status="run"></testcase>
  <testcase name="b" classname="b" time="1" status="fail"><failure message="Failed"/></testcase>
  <testcase name="c" classname="c" time="0" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>
  <testcase name="d" classname="d" time="0" status="disabled"></testcase>
  <testcase name="e" classname="e" time="1" status="run"></testcase>
</testsuite>
XML
counts=$(python3 "$root/scripts/junit-counts.py" "$work/report.xml")
[ "$counts" = "3 1" ] || fail "junit-counts: '$counts', not '3 1'"
printf '<testsuite name="x" tests="0"></testsuite>\n' >"$work/empty.xml"
python3 "$root/scripts/junit-counts.py" "$work/empty.xml" >/dev/null 2>&1 &&
  fail "junit-counts: a report without tests is not refused"
[ "$bad" -eq 0 ] && echo "test_command: all passed"
exit "$bad"
