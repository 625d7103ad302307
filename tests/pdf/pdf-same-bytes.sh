#!/usr/bin/env bash
# pdf-same-bytes.sh "TOOL" WORK SOURCE_DIR: the tool's PDF files from the
# bundled samples, with the time of writing fixed, hashed and compared with
# expected.sha256 beside this script.  Run by the native build and by the
# Windows build under Wine (TOOL is then "wine-run rastel.exe"), so both
# write the same bytes: T.6 copied as coded (page-t6.tif, two-pages.tif),
# pages coded anew (T.4, PackBits, a turned page), PDF/A with the grey ICC
# profile (made by Little CMS natively, embedded in the Windows build),
# titles and paper sizes; and a failed run leaves no file behind.
# After a deliberate change of the writer's output, make the new list with
#   RASTEL_PDF_NEW_HASHES=1 tests/pdf/pdf-same-bytes.sh build/native/tools/rastel /tmp/x .
set -euo pipefail
read -r -a tool <<<"${1:?usage: pdf-same-bytes.sh TOOL WORK SOURCE_DIR}"
work=${2:?}
src=${3:?}
s=$src/samples
rm -rf "$work"
mkdir -p "$work"
date=2027-01-02T03:04:05
run() { "${tool[@]}" convert "$@" --pdf-date $date -q; }
run "$s/two-pages.tif" "$s/page-t6.tif" "$s/page-t4-2d.tif" "$s/page-packbits.tif" --pdfa \
  -o "$work/all.pdf"
run "$s/page-t6.tif" --rotate 90 --paper letter -o "$work/turned.pdf"
run "$s/two-pages.tif" --paper a4 -o "$work/a4.pdf"
run "$s/two-pages.tif" --pdfa --split -o "$work/part-%d.pdf"
(cd "$work" && sha256sum all.pdf turned.pdf a4.pdf part-1.pdf part-2.pdf) >"$work/hashes"
# A page that fails after the file is begun: nothing is left behind.
ppmmake red 20 20 | pnmtotiff >"$work/colour.tif" 2>/dev/null
tiffcp "$s/page-t6.tif" "$work/colour.tif" "$work/mixed.tif"
if "${tool[@]}" convert "$work/mixed.tif" -o "$work/failed.pdf" >/dev/null 2>&1; then
  echo "FAIL: a colour page was accepted" >&2
  exit 1
fi
if ls -a "$work" | grep -q 'failed\|\.part'; then
  echo "FAIL: a failed run left a file: $(ls -a "$work")" >&2
  exit 1
fi
if [ -n "${RASTEL_PDF_NEW_HASHES:-}" ]; then
  cp "$work/hashes" "$(dirname "$0")/expected.sha256"
fi
if ! diff "$(dirname "$0")/expected.sha256" "$work/hashes"; then
  echo "FAIL: the PDF files differ from tests/pdf/expected.sha256" >&2
  exit 1
fi
echo "the PDF files have the expected bytes"
