#!/usr/bin/env bash
# Measures how much faster GNU parallel sharding across this machine's cores
# is than a single run, with hyperfine, on generated everyday loans.
# Usage: scripts/parallel_speedup.sh [PROGRAM] [RECORDS] [BLOCK]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=$(realpath "${1:-$here/../build/release/loancheck}")
records=${2:-1000000}
block=${3:-1M}
for tool in parallel hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$here/generate_loans.sh" "$records" 1 >"$scratch/loans.txt"

single="$prog < $scratch/loans.txt > /dev/null"
sharded="parallel --pipe -k --block $block $prog < $scratch/loans.txt > /dev/null"
hyperfine --warmup 1 --runs 5 --export-csv "$scratch/times.csv" \
  --command-name single "$single" --command-name sharded "$sharded" >&2

# Columns: command,mean,stddev,median,user,system,min,max (seconds).
awk -F, -v records="$records" -v cores="$(nproc)" -v block="$block" '
  $1 == "single" { s = $4 } $1 == "sharded" { p = $4 }
  END {
    printf "%d records, %d cores, block %s: median single %.3f s, sharded %.3f s, speed-up %.2fx\n",
      records, cores, block, s, p, s / p
  }' "$scratch/times.csv"
