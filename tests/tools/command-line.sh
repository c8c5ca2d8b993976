#!/usr/bin/env bash
# What every tool answers the same way: --version is "<tool> (Kalendo)
# <version>" on standard output with status 0, --help starts with "usage:" on
# standard output with status 0, and no arguments at all give the first usage
# line and "(--help for more)" on standard error with status 2.
#   command-line.sh VERSION TOOL...
set -uo pipefail
version=$1
shift
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
for tool in "$@"; do
  name=$(basename "$tool")
  out=$("$tool" --version 2>/dev/null)
  [ $? -eq 0 ] && [ "$out" = "$name (Kalendo) $version" ] || fail "$name --version said \"$out\""
  out=$("$tool" --help 2>/dev/null)
  [ $? -eq 0 ] && [[ $out == "usage: $name "* ]] || fail "$name --help said \"${out%%$'\n'*}\""
  err=$("$tool" 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] && [[ $err == "usage: $name "*" (--help for more)" ]] ||
    fail "$name without arguments: status $status, \"$err\""
done
[ $failures -eq 0 ] && echo "ok: $# tools"
exit $((failures > 0))
