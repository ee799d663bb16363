#!/bin/bash
# Writes the long-term verdicts file to standard output: FILE (by default
# tests/long_terms.txt) with each record's verdict replaced by the one the
# plain month-by-month loop gives, as the program built on it gives it.
# Comment lines (#) and blank lines are kept where they are; of a record
# line only the first four fields are read, so a new record can be added
# without a verdict.
#   scripts/make_long_terms.sh REFERENCE [FILE] > /tmp/long_terms.txt
# REFERENCE is loancheck_reference; a record costs up to about a minute.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: make_long_terms.sh REFERENCE [FILE]" >&2
  exit 2
fi
reference=$1
file=${2:-$(dirname "$0")/../tests/long_terms.txt}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

awk '!/^#/ && NF { print $1, $2, $3, $4 }' "$file" > "$scratch/records"
"$reference" < "$scratch/records" > "$scratch/verdicts"
# A record the program did not read would shift every verdict after it.
records=$(wc -l < "$scratch/records")
verdicts=$(wc -l < "$scratch/verdicts")
if [ "$records" -ne "$verdicts" ]; then
  echo "make_long_terms.sh: $records records but $verdicts verdicts" >&2
  exit 1
fi

# The fields as written, so that the rates keep their text.
awk 'NR == FNR { verdict[NR] = $0; next }
     /^#/ || !NF { print; next }
     { print $1, $2, $3, $4, verdict[++n] }' "$scratch/verdicts" "$file"
