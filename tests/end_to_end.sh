#!/usr/bin/env bash
# Runs the built program on small inputs and compares exit status, standard
# output and standard error with what they must be.
# Usage: end_to_end.sh PROGRAM [EMULATOR...]; a cross-built program runs
# under the emulator words given after it.
set -u
run=("${@:2}" "$1")
quoted_run=$(printf '%q ' "${run[@]}")
failures=0
passes=0

report() {
  printf 'FAIL: %s\n--- input (hexdump)\n' "$1"
  printf '%b' "$2" | od -c | head -20
  printf -- '--- expected\n%s\n--- actual\n%s\n' "$3" "$4"
}

# check NAME INPUT EXPECTED_OUTPUT: exit status 0, nothing on stderr.
check() {
  local name=$1 input=$2 expected=$3 out err status
  out=$(printf '%b' "$input" | "${run[@]}" 2>/tmp/loancheck_e2e_err.$$)
  status=$?
  err=$(cat /tmp/loancheck_e2e_err.$$)
  if [ "$status" -ne 0 ] || [ -n "$err" ] || [ "$out" != "$(printf '%b' "$expected")" ]; then
    report "$name (status $status, stderr '$err')" "$input" "$expected" "$out"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

# check_failure NAME EXPECTED_STDERR_PREFIX COMMAND...: status 1, one message.
check_failure() {
  local name=$1 expected=$2 err status
  shift 2
  err=$("$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 1 ] || [ "${err#"$expected"}" = "$err" ] || [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ]; then
    printf 'FAIL: %s: status %s, stderr: %s\n' "$name" "$status" "$err"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

# --- the run loop
check "empty input" "" ""
check "white space only" " \n\t\v\f\r \n" ""
check "end marker stops the run" "117 10 1 12\n118 10 1 12\n0 0 0 0\n100 1 1 0\n" "YES\nNO"
check "records on one line" "117 10 1 12 118 10 1 12 0 0 0 0" "YES\nNO"
check "one number per line" "117\n10\n1\n12\n118\n10\n1\n12\n0\n0\n0\n0\n" "YES\nNO"
check "line ends carry no meaning" "1 2 3 4 5\n6 7 8\n0 0 0 0\n" "YES\nYES"
check "negative zero rate ends the run" "0 0 0 -0\n117 10 1 12\n" ""
check "zero integers with a rate is judged" "0 0 0 5\n0 0 0 nan\n0 0 0 0\n" "NO\nYES"
check "no end marker" "117 10 1 12\n118 10 1 12" "YES\nNO"
check "record cut short by end of input" "100 10" "NO"
check "unreadable field ends the run" "100 10 x 5\n117 10 1 12\n" "NO"
check "unreadable first field" "x 117 10 1 12\n" ""
check "integers saturate" "99999999999 -99999999999 1 0\n" "NO"
check "arguments are ignored" "117 10 1 12\n" "YES"
check "rate read as binary32, hexadecimal and exponents" "117 10 1 0x1.8p3\n118 10 1 1.2e1\n" "YES\nNO"

# --- failures of the streams
check_failure "output to a full device" "loancheck: write error: " \
  bash -c "printf '117 10 1 12\n' | $quoted_run >/dev/full"
check_failure "output closed" "loancheck: write error: " \
  bash -c "printf '117 10 1 12\n' | $quoted_run >&-"
check_failure "input is a directory" "loancheck: read error: " \
  bash -c "$quoted_run </"
# A closed standard input is an input that cannot be read, not an empty
# one: the caller must learn that nothing was judged.
check_failure "input closed" "loancheck: read error: Bad file descriptor" \
  bash -c "$quoted_run <&-"

# Each line's verdict comes out while the input is still open, as it does
# at a terminal. The time limit only keeps a broken build from hanging.
coproc loancheck_co { "${run[@]}"; }
co_pid=$loancheck_co_PID
co_in=${loancheck_co[1]}
co_out=${loancheck_co[0]}
first=
second=
printf '117 10 1 12\n' >&"$co_in"
IFS= read -r -t 20 first <&"$co_out"
printf '118 10 1 12\n' >&"$co_in"
IFS= read -r -t 20 second <&"$co_out"
exec {co_in}>&-
wait "$co_pid"
if [ "$first $second" != "YES NO" ]; then
  printf 'FAIL: verdicts while input stays open: "%s" "%s"\n' "$first" "$second"
  failures=$((failures + 1))
else
  passes=$((passes + 1))
fi

# expect_stream NAME EXPECTED_STATUS EXPECTED_STDERR ACTUAL_STATUS: checks the
# last run, whose output must equal $tmp.expected byte for byte.
tmp=/tmp/loancheck_e2e.$$
expect_stream() {
  local err
  err=$(cat "$tmp.err")
  if [ "$4" != "$2" ] || [ "$err" != "$3" ] || ! cmp -s "$tmp.expected" "$tmp.out"; then
    printf 'FAIL: %s: status %s, stderr "%s", output:\n' "$1" "$4" "$err"
    head -c 100 "$tmp.out" | od -c | head -5
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}
# Far more output than a pipe holds, so a reader that leaves early is
# always written to after it has gone.
alternating() { yes $'117 10 1 12\n118 10 1 12' | head -c 4000000; }

# A reader that goes away ends the program quietly, as for any filter, and
# what it took before is the right verdicts.
printf 'YES\nNO\nYES\nNO\nYES\n' >"$tmp.expected"
{ alternating | "${run[@]}" | head -n 5 >"$tmp.out"; } 2>"$tmp.err"
expect_stream "reader leaves early" 0 "" 0

# With SIGPIPE ignored the write fails instead, and is reported.
{ alternating | (trap '' PIPE; "${run[@]}"; echo $? >"$tmp.status") 2>"$tmp.err"; } |
  head -n 5 >"$tmp.out"
expect_stream "reader leaves early, SIGPIPE ignored" 1 "loancheck: write error: Broken pipe" \
  "$(cat "$tmp.status")"

# Everything written before a failing write stays: here the file size
# limit stops the output part way through a buffer.
yes $'YES\nNO' | head -c 20480 >"$tmp.expected"
(ulimit -f 20; trap '' XFSZ; "${run[@]}") < <(alternating) >"$tmp.out" 2>"$tmp.err"
expect_stream "file size limit reached" 1 "loancheck: write error: File too large" "$?"

rm -f "$tmp".*
rm -f /tmp/loancheck_e2e_err.$$
printf '%d passed, %d failed\n' "$passes" "$failures"
[ "$failures" -eq 0 ]
