#!/usr/bin/env bash
# check-exports.sh WIN32_BUILD_DIR: the DLLs export exactly the names of
# their .def files (for rastel.dll the decorated __stdcall names), nothing more.
set -euo pipefail
build=${1:?usage: check-exports.sh WIN32_BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
check() { # dll def
  local dll=$1 def=$2
  [ -f "$dll" ] || { echo "missing $dll"; status=1; return; }
  want=$(sed -n 's/^ *\([^ ;=]*\).*/\1/p' "$def" | grep -v -E '^(LIBRARY|EXPORTS)$' | sort)
  have=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
         sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  if [ "$want" != "$have" ]; then
    echo "$(basename "$dll") exports differ from $(basename "$def"):"
    diff <(echo "$want") <(echo "$have") || true
    status=1
  else
    echo "$(basename "$dll"): $(echo "$have" | wc -l) exports, as listed:" $have
  fi
}
check "$build/rastel/rastel.dll" "$root/rastel/exports.def"
if [ -f "$root/instaid/instaid.def" ]; then check "$build/instaid/instaid.dll" "$root/instaid/instaid.def"; fi
if [ -f "$root/archive/folder-archive.def" ]; then check "$build/archive/folder-archive.dll" "$root/archive/folder-archive.def"; fi
exit $status
