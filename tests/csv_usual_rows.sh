#!/usr/bin/env bash
# Rows at the edges of the form the table reader reads at once
# (src/input/usual_row.h) against the plain format on the same numbers:
# each number just inside and just outside its limits, rows whose line
# feed falls either side of the last place the form allows, the four
# columns among many and in any order, and CRLF after a column passed
# through. Then fields that must not be taken as numbers, each refused
# with its message.
# Usage: csv_usual_rows.sh PROGRAM
set -euo pipefail
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$1"
  failures=$((failures + 1))
}

# Row k's numbers, as the plain format's records, from k alone.
awk 'BEGIN {
  split("7 00000012 12345678 99999999 123456789 000000001 +250 -3 1", p, " ")
  split("1 310 0000900 87654321 123456789 -40 +2 00000000 12", m, " ")
  split("1 30 030 00000025 000000025 +5 -1 12 7", y, " ")
  split("5 5. .5 7.25 0 0.0 12.3456789012 1.2345678901234 123456789012345 " \
        "1.23456789012345 0000000000000001 +4.5 -0.5 8.1234567 3.", r, " ")
  for (k = 1; k <= 6000; ++k) {
    printf "%s %s %s %s\n", p[k % 9 + 1], m[int(k / 9) % 9 + 1], y[int(k / 81) % 9 + 1],
      r[int(k / 7) % 15 + 1]
  }
}' >"$dir/records"
"$program" --balance --payoff <"$dir/records" | tr ' ' ',' >"$dir/expected"

# Each layout: its header, a row from the four numbers and a pad of 0 to
# 39 bytes that moves the line feed about, and its line end.
check() {
  local name=$1 header=$2 row=$3 end=$4
  awk -v header="$header" -v row="$row" -v end="$end" 'BEGIN { printf "%s%s", header, end }
  {
    pad = substr("abcdefghijklmnopqrstuvwxyz0123456789ABCD", 1, NR % 40)
    line = row
    gsub(/P/, $1, line); gsub(/M/, $2, line); gsub(/Y/, $3, line); gsub(/R/, $4, line)
    gsub(/X/, pad, line)
    printf "%s%s", line, end
  }' "$dir/records" >"$dir/book.csv"
  { printf '%s,verdict,balance,payoff_month%s' "$header" "$end"
    tail -n +2 "$dir/book.csv" | sed 's/\r$//' | paste -d, - "$dir/expected" |
      sed "s/\$/${end%$'\n'}/"; } >"$dir/wanted"
  for jobs in 1 7; do
    "$program" --csv --balance --payoff -j "$jobs" <"$dir/book.csv" >"$dir/out" ||
      fail "$name at -j $jobs: status $?"
    cmp -s "$dir/wanted" "$dir/out" || fail "$name at -j $jobs differs from the plain format"
    "$program" --csv --balance --payoff <"$dir/book.csv" | cmp -s "$dir/wanted" - ||
      fail "$name through a pipe differs from the plain format"
  done
}
check "four columns" "principal,payment,years,rate" "P,M,Y,R" $'\r\n'
check "padded first" "id,principal,payment,years,rate" "X,P,M,Y,R" $'\n'
check "rate first, CRLF after a column passed through" "rate,years,principal,payment,note" \
  "R,Y,P,M,X" $'\r\n'
check "among many" "a,principal,b,,payment,c,years,d,rate,e" ",P,X,,M,,Y,x,R," $'\n'

# Fields that look nearly usual but are not one number.
refused() {
  local field=$1 column=$2 shown=$3
  # Rows after it, never read, leave room for the form's look.
  { printf 'principal,payment,years,rate\n1000,10,10,5\n%s\n' "$field"
    printf '1000,10,10,5\n%.0s' {1..20}; } >"$dir/bad.csv"
  set +e
  "$program" --csv <"$dir/bad.csv" >"$dir/out" 2>"$dir/err"
  local status=$?
  set -e
  [ "$status" -eq 2 ] || fail "$field: status $status"
  grep -qxF "loancheck: line 3, column \"$column\": $shown; stopped here" "$dir/err" ||
    fail "$field: message $(cat "$dir/err")"
}
refused '1000,10,10,1.2.3' rate 'cannot read "1.2.3" as one number'
refused '1000,10,10,.' rate 'cannot read "." as one number'
refused '1000,10,10,5.5.' rate 'cannot read "5.5." as one number'
refused '1000,10,10,' rate 'empty field'
refused '1000,1x0,10,5' payment 'cannot read "1x0" as one number'
refused '1000,10,,5' years 'empty field'
refused '10:0,10,10,5' principal 'cannot read "10:0" as one number'

[ "$failures" -eq 0 ] || exit 1
echo "csv usual rows: all as the plain format"
