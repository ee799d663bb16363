#!/usr/bin/env bash
# Feeds one generated file to two builds of loancheck and requires the same
# answers line for line, e.g. the native x87 build and an aarch64 build run
# under qemu, or the program and loancheck_reference with --balance --payoff.
# Usage: same_verdicts.sh MAKE_RECORDS COUNT MAX_YEARS REFERENCE... -- OTHER...
set -euo pipefail
make_records=$1 count=$2 max_years=$3
shift 3
reference=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  reference+=("$1")
  shift
done
[ "$#" -gt 1 ] || { echo "usage: $0 MAKE_RECORDS COUNT MAX_YEARS REFERENCE... -- OTHER..." >&2; exit 2; }
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$make_records" "$count" 7 "$max_years" >"$dir/records"
"${reference[@]}" <"$dir/records" >"$dir/expected"
"$@" <"$dir/records" >"$dir/actual"
if ! cmp -s "$dir/expected" "$dir/actual"; then
  printf 'FAIL: answers differ; first differences (line: record | expected | actual):\n'
  paste -d'|' "$dir/records" "$dir/expected" "$dir/actual" | awk -F'|' '$2 != $3 { print NR ": " $0 }' | head -10
  exit 1
fi
printf 'same answers on %s records (%s YES)\n' "$(wc -l <"$dir/expected")" "$(grep -c YES "$dir/expected")"
