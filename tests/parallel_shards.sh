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
# One record per line, checked in each shard: the same output; and a line
# that is not one record, deep in the file, fails its shard, whose line
# the recipe of doc/running-at-scale.md turns into the file's line.
parallel --pipe -k --block 1M "$prog" --lines <"$scratch/loans.txt" >"$scratch/sharded_lines.txt" ||
  { printf 'FAIL: sharded run with --lines: status %s\n' "$?"; exit 1; }
cmp -s "$scratch/single.txt" "$scratch/sharded_lines.txt" ||
  { echo "FAIL: sharded output with --lines differs from the single run"; exit 1; }
bad=$((count * 2 / 3))
sed "${bad}s/\$/ 5/" "$scratch/loans.txt" >"$scratch/bad.txt"
parallel --pipe -k --block 1M --joblog "$scratch/jobs.log" "$prog" --lines <"$scratch/bad.txt" \
  >/dev/null 2>"$scratch/bad_err.txt"
failed=$?
seq=$(awk -F'\t' 'NR > 1 && ($7 != 0 || $8 != 0) { print $1 }' "$scratch/jobs.log")
within=$(sed -n 's/^loancheck: line \([0-9]*\): 5 fields, a record has 4; stopped here$/\1/p' "$scratch/bad_err.txt")
if [ "$failed" -ne 1 ] || [ -z "$seq" ] || [ -z "$within" ]; then
  printf 'FAIL: a bad line in one shard: parallel status %s, failed job "%s", message:\n' "$failed" "$seq"
  cat "$scratch/bad_err.txt"
  exit 1
fi
found=$(parallel --pipe -k --block 1M wc -l <"$scratch/bad.txt" | head -n $((seq - 1)) |
  awk -v within="$within" '{ n += $1 } END { print n + within }')
if [ "$found" -ne "$bad" ] || [ "$seq" -lt 2 ]; then
  printf 'FAIL: the bad line %s found as %s (shard %s, its line %s)\n' "$bad" "$found" "$seq" "$within"
  exit 1
fi
echo "sharded run matches the single run on $count records ($size bytes), with --lines too;" \
  "line $bad found from shard $seq, line $within"
