#!/usr/bin/env bash
# make-man.sh TOOL OUTDIR: the man pages of the rastel tool (rastel.1) and of
# each of its commands (rastel-info.1, ...), made by help2man from the
# tool's own --help texts, so that they always say what the tool says.
set -euo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
help2man=${RASTEL_HELP2MAN:-help2man}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$("$tool" --version | sed -n '1s/^rastel //p')
manual="rastel manual"
"$help2man" --no-info --no-discard-stderr --version-string="$version" --manual="$manual" \
  --name="look at, render, re-encode and sort bilevel (fax) TIFF pages" \
  -o "$out/rastel.1" "$tool"
# Each command's page: help2man runs a small wrapper named after it.
"$tool" --help | sed -n 's/^  \([a-z][a-z]*\) [A-Z].*  \(.*\)$/\1\t\2/p' | while IFS=$'\t' read -r cmd summary; do
  [ "$cmd" = rastel ] && continue
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$tool" "$cmd" > "$work/rastel-$cmd"
  chmod +x "$work/rastel-$cmd"
  "$help2man" --no-info --no-discard-stderr --version-string="$version" --manual="$manual" \
    --name="$summary" -o "$out/rastel-$cmd.1" "$work/rastel-$cmd"
done
