#!/usr/bin/env bash
# Times loancheck against loancheck_reference on generated data sets, next
# to the time it takes just to read each input, checks that both print the
# same verdicts (and the same balances and payoff months where asked), and measures peak memory and the slowest long-term record.
#
# Usage: bench/compare.sh [BUILD_DIR]
# Without BUILD_DIR the release preset is configured and the programs built
# in build/release; with it, the programs already built there are taken.
# Data sets, outputs, hyperfine's JSON and CSV and the table go to
# build/compare; the table is also printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

if [ $# -ge 1 ]; then
  build=$(realpath "$1")
else
  build=$root/build/release
  [ -e "$build/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
  # Two jobs: the machines this runs on are shared.
  cmake --build "$build" --target loancheck loancheck_reference make_loans long_screen -j2 >/dev/null
fi
fast=$build/loancheck
reference=$build/loancheck_reference
make_loans=$build/make_loans
long_screen=$build/long_screen
out=$root/build/compare
rm -rf "$out"
mkdir -p "$out/long50"

echo "generating data sets in $out" >&2
"$make_loans" everyday 200000 1 >"$out/everyday.txt"
# A loan book: every payment within 3 units of the instalment, 5 to 30
# years, the verdicts the bounds cannot settle.
"$make_loans" instalment 100000 2 >"$out/boundary.txt"
"$make_loans" hostile 100000 3 >"$out/hostile.txt"
# The same seed, so these three are the first three of the fifty.
"$make_loans" long 3 4 >"$out/long.txt"
"$make_loans" long 50 4 >"$out/long50.txt"
"$make_loans" everyday 2000000 5 >"$out/everyday_x10.txt"
"$make_loans" everyday 10000000 11 >"$out/everyday_10m.txt"
"$make_loans" long 1000 6 >"$out/long1000.txt"
"$make_loans" wrapping 1000 7 >"$out/wrapping1000.txt"
"$make_loans" small_rates 1000 8 >"$out/small_rates1000.txt"
"$make_loans" lapping_terms 1000 9 >"$out/lapping_terms.txt"
"$make_loans" lapping 1000 10 >"$out/lapping1000.txt"
split -l 1 -d -a 2 "$out/long50.txt" "$out/long50/"

# hyperfine with the exports read back below: FILE WARMUP RUNS, then its
# own arguments naming and giving the commands.
measure() {
  local file=$1 warmup=$2 runs=$3
  shift 3
  hyperfine --style basic --warmup "$warmup" --runs "$runs" \
    --export-json "$out/$file.json" --export-csv "$out/$file.csv" "$@" >&2
}

# Field of hyperfine's CSV (command,mean,stddev,median,user,system,min,max)
# for one command, in milliseconds.
ms() {
  awk -F, -v name="$2" -v field="$3" '$1 == name { printf "%.1f", $field * 1000 }' "$out/$1.csv"
}

# "median (min-max)" in milliseconds.
spread() {
  echo "$(ms "$1" "$2" 4) ($(ms "$1" "$2" 7)-$(ms "$1" "$2" 8))"
}

for set in everyday boundary hostile; do
  in=$out/$set.txt
  measure "$set" 3 15 -n read "cat < $in > /dev/null" \
    -n fast "$fast < $in > $out/$set.fast" \
    -n reference "$reference < $in > $out/$set.reference"
done
# With the balance and the payoff month, both programs stepping every
# month of every record that runs one.
measure everyday_explained 3 15 -n read "cat < $out/everyday.txt > /dev/null" \
  -n fast "$fast --balance --payoff < $out/everyday.txt > $out/everyday_explained.fast" \
  -n reference "$reference --balance --payoff < $out/everyday.txt > $out/everyday_explained.reference"
# The plain loop takes seconds on each long-term record: fewer runs there.
measure long 3 15 -n read "cat < $out/long.txt > /dev/null" \
  -n fast "$fast < $out/long.txt > $out/long.fast"
measure long_explained 3 15 -n fast "$fast --balance --payoff < $out/long.txt > /dev/null"
measure long_reference 0 2 -n reference "$reference < $out/long.txt > $out/long.reference"
# Lapping records of moderate terms: the plain loop takes seconds on them.
measure lapping_terms 1 10 -n read "cat < $out/lapping_terms.txt > /dev/null" \
  -n fast "$fast < $out/lapping_terms.txt > $out/lapping_terms.fast"
measure lapping_terms_reference 0 3 -n reference \
  "$reference < $out/lapping_terms.txt > $out/lapping_terms.reference"
measure everyday_x10 1 5 -n read "cat < $out/everyday_x10.txt > /dev/null" \
  -n fast "$fast < $out/everyday_x10.txt > /dev/null"
# Ten million records, against the time wc -l takes to read them.
measure everyday_10m 1 5 -n read "wc -l < $out/everyday_10m.txt > /dev/null" \
  -n fast "$fast < $out/everyday_10m.txt > /dev/null"

echo "timing each of the 50 long-term records alone" >&2
measure startup 3 20 -n fast "$fast < /dev/null > /dev/null"
measure long50 1 10 -L record "$(seq -s, -f %02g 0 49)" "$fast < $out/long50/{record} > /dev/null"

# A wider screen, each record timed alone inside one process (no start-up
# cost): fifty records can miss the rare slow kinds.
echo "screening 1000 more long-term, 1000 wrapping, 1000 small-rate and 1000 lapping records" >&2
"$long_screen" <"$out/long1000.txt" >"$out/long1000.screen"
"$long_screen" <"$out/wrapping1000.txt" >"$out/wrapping1000.screen"
"$long_screen" <"$out/small_rates1000.txt" >"$out/small_rates1000.screen"
"$long_screen" <"$out/lapping1000.txt" >"$out/lapping1000.screen"

echo "peak memory" >&2
peak_kb() { /usr/bin/time -f %M "$1" <"$2" 2>&1 >/dev/null; }
rss_fast=$(peak_kb "$fast" "$out/everyday.txt")
rss_fast_x10=$(peak_kb "$fast" "$out/everyday_x10.txt")
rss_reference=$(peak_kb "$reference" "$out/everyday.txt")
rss_reference_x10=$(peak_kb "$reference" "$out/everyday_x10.txt")

# Both programs must agree, and answer every record.
mismatches=0
for set in everyday boundary hostile long lapping_terms everyday_explained; do
  records=$(wc -l <"$out/${set%_explained}.txt")
  if ! cmp -s "$out/$set.fast" "$out/$set.reference" || [ "$(wc -l <"$out/$set.fast")" -ne "$records" ]; then
    echo "MISMATCH on $set: outputs differ or not every record was answered" >&2
    mismatches=$((mismatches + 1))
  fi
done

{
  echo "Times in ms: median of the runs (fastest-slowest). The read column is cat, except for"
  echo "everyday_10m, where it is wc -l."
  echo
  echo "| data set | records | MB | read (cat) | loancheck | loancheck_reference | reference/fast | fast/read |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
  for set in everyday everyday_explained boundary hostile long lapping_terms everyday_x10 everyday_10m; do
    records=$(wc -l <"$out/${set%_explained}.txt")
    mb=$(awk -v b="$(wc -c <"$out/${set%_explained}.txt")" 'BEGIN { printf "%.1f", b / 1e6 }')
    ref_file=$set
    [ "$set" = long ] || [ "$set" = lapping_terms ] && ref_file=${set}_reference
    if [ "$set" = everyday_x10 ] || [ "$set" = everyday_10m ]; then
      ref_cell="-" ratio="-"
    else
      ref_cell=$(spread "$ref_file" reference)
      ratio=$(awk -v r="$(ms "$ref_file" reference 4)" -v f="$(ms "$set" fast 4)" 'BEGIN { printf "%.0f", r / f }')
    fi
    over_read=$(awk -v f="$(ms "$set" fast 4)" -v c="$(ms "$set" read 4)" 'BEGIN { printf "%.1f", f / c }')
    echo "| $set | $records | $mb | $(spread "$set" read) | $(spread "$set" fast) | $ref_cell | $ratio | $over_read |"
  done
  echo
  echo "Peak RSS (KiB), everyday 200000 / 2000000 records: loancheck $rss_fast / $rss_fast_x10," \
    "loancheck_reference $rss_reference / $rss_reference_x10."
  echo
  echo "The three long-term records with --balance --payoff: $(spread long_explained fast) ms, against" \
    "$(spread long fast) ms for their verdicts alone."
  echo
  # The slowest of the fifty, by median; the empty-input run is the cost of
  # starting the program, included in every per-record time.
  awk -F, -v start="$(ms startup fast 4)" -v dir="$out/long50" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "parameter_record") col = i; next }
    $4 > worst { worst = $4; record = $col; slowest_max = $8 }
    END {
      getline line < (dir "/" record)
      printf "Slowest of 50 long-term records (make_loans long 50 4), one per run: record %d (`%s`),", record + 1, line
      printf " median %.1f ms (slowest run %.1f ms); an empty input takes %.1f ms.\n", worst * 1000, slowest_max * 1000, start
      if (slowest_max > 1.0) printf "RECORD %d TAKES MORE THAN 1 s: %s\n", record + 1, line
    }' "$out/long50.csv"
  echo
  echo "Each record alone, in one process (bench/long_screen), 1000 long-term records (make_loans long 1000 6):"
  cat "$out/long1000.screen"
  echo
  echo "1000 records that wrap around the 32-bit range under small rates (make_loans wrapping 1000 7):"
  cat "$out/wrapping1000.screen"
  echo
  echo "1000 records with rates of 0.001 to 3 % a year and payments that lap the range (make_loans small_rates 1000 8):"
  cat "$out/small_rates1000.screen"
  echo
  echo "1000 records with monthly rates of 2^-26 to 2^-18 and payments near j/k of 2^32 (make_loans lapping 1000 10):"
  cat "$out/lapping1000.screen"
  echo
  if [ "$mismatches" -eq 0 ]; then
    echo "Outputs identical on everyday, boundary, hostile, long, lapping_terms and everyday_explained."
  else
    echo "OUTPUTS DIFFER on $mismatches data sets."
  fi
} | tee "$out/table.md"
[ "$mismatches" -eq 0 ]
