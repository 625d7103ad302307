#!/usr/bin/env bash
# Copies the gopher streams (written by Go's image library, BSD licence in
# LICENSE) and converts their reference picture to a PBM with netpbm, once;
# the results are committed beside this script.
set -euo pipefail
src=${1:?usage: make-fixture.sh GOPHER_DIR}
here=$(cd "$(dirname "$0")" && pwd)
for f in LICENSE bw-gopher.ccitt_group3 \
         bw-gopher-inverted.ccitt_group3 bw-gopher.ccitt_group4 \
         bw-gopher-inverted.ccitt_group4 bw-gopher-truncated0.ccitt_group4 \
         bw-gopher-truncated0.ccitt_group3 bw-gopher-truncated1.ccitt_group4; do
  cp "$src/$f" "$here/$f"
done
pngtopnm "$src/bw-gopher.png" | ppmtopgm | pamthreshold -simple -threshold=0.5 | pamtopnm > "$here/bw-gopher.pbm"
