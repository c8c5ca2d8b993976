#!/usr/bin/env bash
# Each library the engine loads when first needed, hidden from one run (a
# private mount of /dev/null over its file): the run must fail with an error
# that names the library, never succeed quietly with something less.
#   masked-libraries.sh MEMO2PDF SNPPRINT WORKDIR
# Exit 77 (skipped) when this process may not make a private mount.
set -uo pipefail
memo2pdf=$1
snpprint=$2
work=$3
mkdir -p "$work"
if ! unshare -m true 2>/dev/null; then
  echo "unshare -m is not permitted here: skipped"
  exit 77
fi
printf 'Greek text: \xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac\n' >"$work/greek.txt"

failures=0
# soname | the text the error must hold | command
while IFS='|' read -r soname expected command; do
  file=$(ldconfig -p | awk -v s="$soname" '$1 == s {print $NF; exit}')
  if [ -z "$file" ]; then
    echo "$soname is not installed: its case is skipped"
    continue
  fi
  out=$(unshare -m bash -c 'mount --bind /dev/null "$1" && shift && eval "$@"' _ "$file" "$command" 2>&1)
  status=$?
  if [ $status -eq 0 ] || ! grep -qF "$expected" <<<"$out"; then
    echo "FAIL $soname masked: exit $status, wanted an error naming \"$expected\", got: $out"
    failures=$((failures + 1))
  else
    echo "ok   $soname masked: $(tail -n1 <<<"$out")"
  fi
done <<CASES
libfontconfig.so.1|fontconfig library libfontconfig.so.1|"$memo2pdf" --font "DejaVu Sans" "$work/greek.txt" "$work/fontconfig.pdf"
libfreetype.so.6|FreeType library libfreetype.so.6|"$memo2pdf" "$work/greek.txt" "$work/freetype.pdf"
libharfbuzz-subset.so.0|HarfBuzz subsetter library libharfbuzz-subset.so.0|"$memo2pdf" "$work/greek.txt" "$work/harfbuzz.pdf"
libcups.so.2|CUPS library libcups.so.2|KD_PRINTING= CUPS_SERVER=localhost "$snpprint" --list
CASES
exit $((failures > 0))
