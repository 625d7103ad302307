#!/bin/bash
# Two processes merge different fragments into one target at the same
# moment, in several rounds: every round keeps both fragments' keys and
# every key the target had, and leaves no lock file behind.
#
# usage: merge-race-test.sh RUNNER PROGRAM WORKDIR   (RUNNER "-" for none)
set -euo pipefail
runner=$1 program=$(realpath "$2") work=$3
run() { if [ "$runner" = - ]; then "$@"; else "$runner" "$@"; fi; }
rm -rf "$work" && mkdir -p "$work"
cd "$work"
# A target large enough that a merge takes a while.
python3 - <<'PY'
with open("base.ini", "wb") as f:
    for s in range(3000):
        f.write(b"[s%d]\r\nk=%d\r\n\r\n" % (s, s))
with open("a.ini", "wb") as f:
    f.write(b"[from-a]\r\na=1\r\n[s7]\r\nfrom_a=yes\r\n")
with open("b.ini", "wb") as f:
    f.write(b"[from-b]\r\nb=2\r\n[s7]\r\nfrom_b=yes\r\n")
PY
fail=0
for round in 1 2 3 4; do
  cp base.ini target.ini
  rm -f go ready-a ready-b
  run "$program" a.ini target.ini ready-a go &
  pa=$!
  run "$program" b.ini target.ini ready-b go &
  pb=$!
  for _ in $(seq 1 6000); do
    [ -e ready-a ] && [ -e ready-b ] && break
    sleep 0.01
  done
  touch go
  wait $pa || fail=1
  wait $pb || fail=1
  missing=""
  for key in "a=1" "b=2" "from_a=yes" "from_b=yes" "k=2999"; do
    tr -d '\r' <target.ini | grep -qx "$key" || missing="$missing $key"
  done
  if ls -a | grep -q 'instaid-lock'; then missing="$missing (a lock file stays)"; fi
  if [ -n "$missing" ]; then
    echo "FAIL: round $round lost:$missing"; cp target.ini "lost-$round.ini"
    fail=1
  else
    echo "ok: round $round kept both merges"
  fi
done
exit $fail
