#!/usr/bin/env bash
# Sharding one-record-per-line input across cores with GNU parallel gives
# byte for byte the output of a single run.
set -u
prog=$1
generate=$2
count=${3:-300000}
seed=${4:-1}
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$generate" "$count" "$seed" >"$scratch/loans.txt"
# Fewer than three 1M blocks would not exercise block boundaries.
size=$(wc -c <"$scratch/loans.txt")
if [ "$size" -lt 3000000 ]; then
  printf 'FAIL: %s records of seed %s make only %s bytes\n' "$count" "$seed" "$size"
  exit 1
fi

"$prog" <"$scratch/loans.txt" >"$scratch/single.txt" || { echo "FAIL: single run: status $?"; exit 1; }
parallel --pipe -k --block 1M "$prog" <"$scratch/loans.txt" >"$scratch/sharded.txt" 2>"$scratch/err.txt" ||
  { printf 'FAIL: sharded run: status %s\n' "$?"; cat "$scratch/err.txt"; exit 1; }

lines=$(wc -l <"$scratch/single.txt")
yes=$(grep -c '^YES$' "$scratch/single.txt")
if [ "$lines" -ne "$count" ] || [ "$yes" -lt $((count / 10)) ] || [ "$yes" -gt $((count * 9 / 10)) ]; then
  printf 'FAIL: single run gave %s lines, %s YES, for %s records (generate_loans.sh %s %s)\n' \
    "$lines" "$yes" "$count" "$count" "$seed"
  exit 1
fi
if ! cmp -s "$scratch/single.txt" "$scratch/sharded.txt"; then
  line=$(cmp "$scratch/single.txt" "$scratch/sharded.txt" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
  line=${line:-$((lines + 1))}
  printf 'FAIL: sharded output differs from line %s (generate_loans.sh %s %s)\n' "$line" "$count" "$seed"
  printf 'record:  %s\nsingle:  %s\nsharded: %s\n' "$(sed -n "${line}p" "$scratch/loans.txt")" \
    "$(sed -n "${line}p" "$scratch/single.txt")" "$(sed -n "${line}p" "$scratch/sharded.txt")"
  printf 'lines: single %s, sharded %s\n' "$lines" "$(wc -l <"$scratch/sharded.txt")"
  exit 1
fi
echo "sharded run matches the single run on $count records ($size bytes)"
