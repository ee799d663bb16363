#!/usr/bin/env bash
# Feeds the built program huge and hostile inputs through a pipe, made on
# the fly, and requires for each: it finishes, the right exit status and
# message (none, or one line about where reading stopped), the right
# output, and a peak resident size under the ceiling, whatever the input's
# length.
# Usage: hostile_input.sh PROGRAM CEILING_KB [EMULATOR...]; a ceiling of 0
# skips the memory check (sanitizer builds, emulators measure themselves).
set -u
run=("${@:3}" "$1")
ceiling_kb=$2
if [ ! -x /usr/bin/time ] || ! command -v openssl >/dev/null; then
  echo "hostile_input.sh: needs /usr/bin/time and openssl (scripts/install-deps.sh)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
passes=0
largest_kb=0

# repeat TEXT BYTES: TEXT over and over, cut to BYTES bytes.
repeat() { yes "$1" | tr -d '\n' | head -c "$2"; }
zeros() { head -c "$1" /dev/zero; }
# Reproducible noise: the AES keystream of a fixed key.
noise() {
  openssl enc -aes-128-ctr -K 20261215000000000000000000000000 -iv 0 -in /dev/zero 2>/dev/null |
    head -c "$1"
}
# The exact midpoint of 12 and the next binary32 up, 12 + 2^-21: as a tie
# it rounds to the even 12; anything above it, however far down the
# digits, rounds up.
halfway=12.000000476837158203125
# The interest of the first month decides: it reaches the payment with a
# rate of 12 (NO) and falls short of it with the next binary32 up (YES).
probe='-2147483648 -21474837 0'

# hostile NAME EXPECTED STATUS STDERR_PATTERN GENERATOR...: EXPECTED is the
# exact output, or "verdicts" for any sequence of YES and NO lines;
# standard error is one line matching the extended regular expression, or
# empty when the pattern is.
hostile() {
  local name=$1 expected=$2 expected_status=$3 pattern=$4 status out err kb
  shift 4
  "$@" | timeout 900 /usr/bin/time -f %M -o "$dir/rss" "${run[@]}" >"$dir/out" 2>"$dir/err"
  status=${PIPESTATUS[1]}
  out=$(cat "$dir/out")
  err=$(cat "$dir/err")
  kb=$(tail -n 1 "$dir/rss")
  local bad=
  [ "$status" -eq "$expected_status" ] || bad="exit status $status"
  if [ -z "$pattern" ]; then
    [ -z "$err" ] || bad="$bad; stderr: $err"
  elif [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || ! [[ $err =~ $pattern ]]; then
    bad="$bad; stderr '$err', expected one line matching /$pattern/"
  fi
  if [ "$expected" = verdicts ]; then
    grep -qvx -e YES -e NO "$dir/out" && bad="$bad; output not only YES and NO lines"
  elif [ "$out" != "$(printf '%b' "$expected")" ]; then
    bad="$bad; output '$(head -c 200 "$dir/out")', expected '$expected'"
  fi
  if [ "$ceiling_kb" -gt 0 ] && ! [ "$kb" -lt "$ceiling_kb" ] 2>/dev/null; then
    bad="$bad; peak resident size $kb KB, ceiling $ceiling_kb KB"
  fi
  if [ -n "$bad" ]; then
    printf 'FAIL: %s: %s\n' "$name" "${bad#; }"
    failures=$((failures + 1))
  else
    printf 'ok: %s (%s lines out, peak %s KB)\n' "$name" "$(wc -l <"$dir/out")" "$kb"
    passes=$((passes + 1))
  fi
}

principal_of_digits() { repeat 7 100000000; printf ' 10 1 12\n117 10 1 12\n'; }
halfway_then_one() {
  printf '%s 12\n%s 0x1.800002p3\n%s %s' "$probe" "$probe" "$probe" "$halfway"
  zeros 1000000 | tr '\0' 0
  printf '1\n'
}
halfway_then_zeros() {
  printf '%s %s' "$probe" "$halfway"
  zeros 1000000 | tr '\0' 0
  printf '\n'
}
exponent_of_digits() { printf '117 10 1 1200e-'; zeros 10000000 | tr '\0' 0; printf '2\n'; }
space_between_fields() { printf '117'; repeat $' \t\n\v\f\r' 50000000; printf '10 1 12\n'; }
space_before_end() { printf '117 10 1 12\n'; repeat $' \t\n\v\f\r' 50000000; }
nul_after_record() { printf '117 10 1 12\n'; zeros 10000000; printf '118 10 1 12\n'; }
nul_in_field() { printf '117 10 1 12\n11\00017 10 1 12\n'; }
# Non-zero digits and white space only: every field reads and no end
# marker can form, so all of the stream is judged.
noise_fields() { noise 50000000 | tr -c '1-9\n' ' '; }

hostile "principal of 100 MB of digits" "NO\nYES" 0 "" principal_of_digits
hostile "rate a halfway point, a million zeros and a 1" "NO\nYES\nYES" 0 "" halfway_then_one
hostile "rate a halfway point and a million zeros" "NO" 0 "" halfway_then_zeros
hostile "exponent of ten million digits" "YES" 0 "" exponent_of_digits
hostile "50 MB of white space inside a record" "YES" 0 "" space_between_fields
hostile "50 MB of white space at the end" "YES" 0 "" space_before_end
hostile "NUL bytes stop the run" "YES" 2 \
  '^loancheck: line 2: cannot read "(\\x00){24}\.\.\." as a principal; stopped here$' nul_after_record
hostile "NUL byte inside a field" "YES\nNO" 2 \
  '^loancheck: line 2, column 3: cannot read "\\x0017" as a payment; stopped here$' nul_in_field
hostile "50 MB of binary noise" verdicts 2 '^loancheck: line 1: cannot read ".*" as a principal' noise 50000000
# The noise happens to end inside a record.
hostile "50 MB of digit and space noise" verdicts 2 \
  '^loancheck: line [0-9]+: input ends inside a record, before its' noise_fields

printf '%d passed, %d failed\n' "$passes" "$failures"
[ "$failures" -eq 0 ]
