#!/usr/bin/env bash
# Tables (--csv) against the plain format on the same generated records:
# the verdict column, and the columns of --balance --payoff, must be the
# plain output line for line, and the rest of each output line the row as
# read, at one judging thread and at seven. The rows are written with odd
# quoting, blanks and line ends, and the columns in another order. Then a
# bad field in the last row of a large file, and a field of megabytes,
# streamed in constant memory.
# Usage: csv_tables.sh PROGRAM MAKE_RECORDS COUNT CEILING_KB (0: no memory check)
set -euo pipefail
program=$1 make_records=$2 count=$3 ceiling_kb=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
cr=$'\r'
fail() {
  printf 'FAIL: %s\n' "$1"
  failures=$((failures + 1))
}

"$make_records" "$count" 11 100 >"$dir/records"
# Row k's forms come from k, so the file is the same every run.
awk 'BEGIN { srand(5); printf "rate,\"Loan id\",YEARS , principal,payment\r\n" }
{
  q = NR % 7; b = NR % 5
  id = (NR % 3 == 0) ? "\"id, \"\"" NR "\"\"\"" : "L" NR
  rate = (q == 0) ? "\"" $4 "\"" : (q == 1 ? " " $4 "\t" : $4)
  years = (b == 0) ? "\" " $3 " \"" : $3
  principal = (q == 2) ? "  \"" $1 "\"  " : $1
  printf "%s,%s,%s,%s,%s%s", rate, id, years, principal, $2, (NR % 4 == 0 ? "\n" : "\r\n")
}' "$dir/records" >"$dir/book.csv"

"$program" <"$dir/records" >"$dir/plain"
"$program" --balance --payoff <"$dir/records" | tr ' ' ',' >"$dir/plain_columns"
for jobs in 1 7; do
  "$program" --csv -j "$jobs" <"$dir/book.csv" >"$dir/out"
  tail -n +2 "$dir/out" | sed -E 's/.*,//; s/\r$//' >"$dir/verdicts"
  cmp -s "$dir/plain" "$dir/verdicts" || fail "verdicts at -j $jobs differ from the plain format's"
  sed -E "s/,[^,$cr]*($cr?)\$/\\1/" "$dir/out" | cmp -s - "$dir/book.csv" ||
    fail "rows at -j $jobs not written as read"
  "$program" --csv --payoff --balance -j "$jobs" <"$dir/book.csv" | tail -n +2 |
    sed -E "s/$cr\$//; s/^.*,([^,]*,[^,]*,[^,]*)\$/\\1/" >"$dir/columns"
  cmp -s "$dir/plain_columns" "$dir/columns" || fail "columns at -j $jobs differ from the plain format's"
done

# A bad field in the last row, without a line end, far into the file.
{ cat "$dir/book.csv"; printf '0x1p3,last,1,2,3 4'; } >"$dir/bad.csv"
set +e
"$program" --csv <"$dir/bad.csv" >"$dir/out" 2>"$dir/err"
status=$?
set -e
[ "$status" -eq 2 ] || fail "bad last row: status $status"
grep -qx "loancheck: line $((count + 2)), column \"payment\": cannot read \"3 4\" as one number; stopped here" "$dir/err" ||
  fail "bad last row: message $(cat "$dir/err")"
[ "$(wc -l <"$dir/out")" -eq $((count + 1)) ] || fail "bad last row: rows before it not all written"

# A file read in chunks on the workers: the same output, message and
# status as through a pipe, read in order, wherever quoted line ends,
# long rows, faults or the file's end fall. Each generator writes a table
# of a few megabytes.
same_at_every_count() {
  local name=$1 status1 status
  shift
  "$@" >"$dir/table"
  cat "$dir/table" | "$program" --csv -j 1 >"$dir/expected" 2>"$dir/expected_err" && status1=0 || status1=$?
  for jobs in 1 2 3 7 0; do
    "$program" --csv -j "$jobs" <"$dir/table" >"$dir/out" 2>"$dir/err" && status=0 || status=$?
    if [ "$status" -ne "$status1" ] || ! cmp -s "$dir/out" "$dir/expected" ||
       ! cmp -s "$dir/err" "$dir/expected_err"; then
      fail "$name: a file at -j $jobs differs from a pipe (status $status, $status1)"
      return
    fi
  done
}
rows() { awk -v n="$1" -v e="$2" 'BEGIN { print "id,principal,payment,years,rate"
  for (k = 1; k <= n; k++) printf "%d,%d,%d,%d,%d.%02d%s", k, 100 + k % 50, 10, 1 + k % 3, k % 20, k % 100, e }'; }
long_field() { head -c "$1" /dev/zero | tr '\0' 'x'; }
same_at_every_count "rows to the end" rows 300000 '\r\n'
same_at_every_count "a last row without a line end" eval 'rows 300000 "\n"; printf "9,117,10,1,12"'
same_at_every_count "a fault far into the file" eval 'rows 150000 "\n"; printf "x,1,2,3,4 5\n"; rows 150000 "\n" | tail -n +2'
same_at_every_count "a fault in the last row" eval 'rows 300000 "\n"; printf "9,117,10,,12"'
# Line ends in quotes in every row: a chunk's first line feed is most
# often inside quotes, so the rows read from past it are dropped.
same_at_every_count "quoted line ends across chunks" eval \
  'rows 200000 "\n" | awk "NR > 1 { \$0 = \"\\\"a\nb,\nc\\\",\" substr(\$0, index(\$0, \",\") + 1) } { print }"'
same_at_every_count "a row longer than a chunk" eval \
  'rows 150000 "\n"; printf "\"%s\n\",117,10,1,12\n" "$(long_field 300000)"; rows 150000 "\n" | tail -n +2'
same_at_every_count "rows of the fewest bytes" eval 'printf "principal,payment,years,rate\n"; yes 1,2,3,4 | head -n 1100000 || true'

# A field of 5 MB, commas, quotes and line ends inside, passed through a
# pipe in constant memory: its row comes out as read, between the others.
big=$((5 * 1024 * 1024))
big_field() { yes 'a,b""c' | head -c "$big" || true; }
{
  printf 'note,principal,payment,years,rate\n1,117,10,1,12\n"'
  big_field
  printf '",118,10,1,12\r\n3,117,10,1,12\n'
} >"$dir/big.csv"
{
  printf 'note,principal,payment,years,rate,verdict\n1,117,10,1,12,YES\n"'
  big_field
  printf '",118,10,1,12,NO\r\n3,117,10,1,12,YES\n'
} >"$dir/big.expected"
cat "$dir/big.csv" | /usr/bin/time -f %M -o "$dir/rss" "$program" --csv >"$dir/out"
cmp -s "$dir/out" "$dir/big.expected" || fail "a field of megabytes not passed through unchanged"
kb=$(tail -n 1 "$dir/rss")
if [ "$ceiling_kb" -gt 0 ] && [ "$kb" -ge "$ceiling_kb" ]; then
  fail "a field of megabytes: peak resident size $kb KB, ceiling $ceiling_kb KB"
fi

printf 'tables: %s records, %s YES, a 5 MB field in %s KB; %s failures\n' "$count" \
  "$(grep -c YES "$dir/plain")" "$kb" "$failures"
[ "$failures" -eq 0 ]
