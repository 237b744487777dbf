#!/usr/bin/env bash
# The shared library exports exactly its API: every function declared with
# ZEL_API in the public headers, and nothing else (no C++ symbol, no
# internal helper).
#
#   exports_check.sh NM LIBRARY HEADER...
set -euo pipefail
nm=$1 library=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Declared: the name before the first "(" of each ZEL_API declaration
# (which may span lines).  "#define ZEL_API" lines do not start with it.
perl -0777 -ne 'while (/^[ \t]*ZEL_API\b[^;(]*?(\w+)\s*\(/mg) { print "$1\n" }' "$@" |
  sort -u >"$work/declared"
[ -s "$work/declared" ] || { echo "no ZEL_API declarations found in $*" >&2; exit 1; }

# Exported: defined dynamic symbols, less the markers the linker itself adds
# to every shared object.
"$nm" -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' |
  grep -v -x -E '_init|_fini|_edata|_end|__bss_start' | sort -u >"$work/exported"

status=0
missing=$(comm -23 "$work/declared" "$work/exported")
if [ -n "$missing" ]; then
  echo "declared with ZEL_API but not exported:" >&2
  echo "$missing" | sed 's/^/  /' >&2
  status=1
fi
extra=$(comm -13 "$work/declared" "$work/exported")
if [ -n "$extra" ]; then
  echo "exported but not part of the API:" >&2
  echo "$extra" | sed 's/^/  /' >&2
  status=1
fi
[ $status -eq 0 ] && echo "exports ok: $(wc -l <"$work/declared") functions"
exit $status
