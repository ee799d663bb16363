#!/usr/bin/env bash
# Prints COUNT everyday loans, one per line, the same ones for the same seed
# and awk: principal up to about 3 million, 1 to 40 years, 0 to 20 %, and a
# payment within 2 % of the exact instalment, so both verdicts are common.
set -eu
count=${1:?usage: generate_loans.sh COUNT [SEED]}
seed=${2:-1}
awk -v n="$count" -v seed="$seed" 'BEGIN {
  srand(seed)
  for (i = 0; i < n; i++) {
    principal = 1000 + int(rand() * 3000000)
    years = 1 + int(rand() * 40)
    rate = int(rand() * 2001) / 100
    months = 12 * years
    r = rate / 1200
    instalment = r == 0 ? principal / months : principal * r / (1 - (1 + r) ^ -months)
    printf "%d %d %d %.2f\n", principal, int(instalment * (0.98 + rand() * 0.04)), years, rate
  }
}'
