#!/bin/bash
# wine-hostile.sh TOOL.exe OUTDIR
# The cross-built tool under Wine on hostile and heavy input, as a table
# of cases (status, words on standard error, command): failed standard
# output, the memory cap of the 32-bit build, a split output that is
# another input, long and looping chains, empty strips; then the tool's
# newer ways read back natively: copies, clockwise turns, fax aspect.
set -u
tool=$1 out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
run() { "$root/scripts/wine-run" "$tool" "$@"; }
rm -rf "$out" && mkdir -p "$out"
two=$root/samples/two-pages.tif t6=$root/samples/page-t6.tif
# pages.py N W H NEXT EMPTY: N white T.6 pages (PackBits with no bytes when
# EMPTY), the last directory leading to NEXT.
cat >"$out/pages.py" <<'PY'
import struct, sys
n, w, h, last, empty = (int(a) for a in sys.argv[1:6])
d = bytearray(b'II*\0\0\0\0\0') + b'\xff' * ((h + 7) // 8)
if len(d) % 2: d += b'\0'
struct.pack_into('<I', d, 4, len(d))
e = [(256, 3, w), (257, 3, h), (258, 3, 1), (259, 3, 32773 if empty else 4), (262, 3, 0),
     (273, 4, 8), (277, 3, 1), (278, 3, h), (279, 4, 0 if empty else (h + 7) // 8)]
size = 2 + 12 * len(e) + 4
for p in range(n):
    at = len(d)
    d += struct.pack('<H', len(e)) + b''.join(struct.pack('<HHII', t, y, 1, v) for t, y, v in e)
    d += struct.pack('<I', at + size if p + 1 < n else last)
sys.stdout.buffer.write(d)
PY
python3 "$out/pages.py" 1 32767 65535 0 0 >"$out/huge.tif"
python3 "$out/pages.py" 65536 8 8 0 0 >"$out/many.tif"
python3 "$out/pages.py" 3 8 8 10 0 >"$out/loop.tif"
python3 "$out/pages.py" 1 64 64 0 1 >"$out/empty.tif"
cp "$t6" "$out/x-002.tif"
failed=0
check() { # STATUS WORDS COMMAND...: the status and the words on standard error
  local want=$1 words=$2; shift 2
  local status=0
  "$@" >"$out/stdout" 2>"$out/stderr" || status=$?
  if [ "$status" != "$want" ] || ! grep -qF -- "$words" "$out/stderr"; then
    echo "FAIL: $* gave $status, not $want with: $words"; sed 's/^/  /' "$out/stderr" | head -5
    failed=1
  fi
}
full() { run "$@" >/dev/full; }
check 1 "standard output: write failed" full info "$two"
check 1 "standard output: write failed" full blank --threshold 100 "$two"
check 1 "more than the memory cap of 1024 MB (--max-memory MB allows more)" run blank "$out/huge.tif"
check 2 "x-002.tif: is the input file; not written over" run convert "$two" "$out/x-002.tif" --split -o "$out/x-%03d.tif"
check 0 "more than 65535 pages; only the first 65535 are read" run info --no-blank "$out/many.tif"
check 0 "leads back from page 3 to page 1" run blank "$out/loop.tif"
check 1 "its strips are all empty (no coded data at all)" run info "$out/empty.tif"
cmp -s "$t6" "$out/x-002.tif" || { echo "FAIL: the input x-002.tif was written over"; failed=1; }
[ ! -e "$out/x-001.tif" ] || { echo "FAIL: a split that is refused wrote x-001.tif"; failed=1; }

# Copies keep the coded strips; turns are clockwise; fax pages square.
run convert "$t6" -o "$out/copy.tif" >"$out/report" 2>&1
grep -q "(copied)" "$out/report" && [ "$(tiffdump "$out/copy.tif" | grep 'StripByteCounts')" = "$(tiffdump "$t6" | grep 'StripByteCounts')" ] ||
  { echo "FAIL: no copy"; cat "$out/report"; failed=1; }
run render "$t6" --rotate 90 -o "$out/cw.pbm" >/dev/null 2>&1
tifftopnm -quiet "$t6" | pamflip -cw >"$out/want.pbm"
cmp -s <(pnmtopnm -plain "$out/cw.pbm") <(pnmtopnm -plain "$out/want.pbm") || { echo "FAIL: --rotate 90 is not clockwise"; failed=1; }
cp "$t6" "$out/fax.tif" && tiffset -s 283 98 "$out/fax.tif" && tiffset -s 282 204 "$out/fax.tif"
run render "$out/fax.tif" --fit 300x300 -o "$out/fax.pbm" >/dev/null 2>&1
[ "$(head -c 20 "$out/fax.pbm" | sed -n 2p)" = "102 300" ] || { echo "FAIL: fax page not square: $(head -c 20 "$out/fax.pbm" | sed -n 2p)"; failed=1; }
[ "$failed" = 0 ] && echo "hostile and heavy input under Wine handled right"
