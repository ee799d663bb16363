#!/usr/bin/env bash
# Runs the built program on small inputs and compares exit status, standard
# output and standard error with what they must be.
# Usage: end_to_end.sh PROGRAM [EMULATOR...]; a cross-built program runs
# under the emulator words given after it. With LOANCHECK_JOBS set, every
# run is given --jobs with it first: the answers are the same at any count.
set -u
jobs=(${LOANCHECK_JOBS:+--jobs "$LOANCHECK_JOBS"})
run=("${@:2}" "$1" "${jobs[@]}")
quoted_run=$(printf '%q ' "${run[@]}")
failures=0
passes=0

report() {
  printf 'FAIL: %s\n--- input (hexdump)\n' "$1"
  printf '%b' "$2" | od -c | head -20
  printf -- '--- expected\n%s\n--- actual\n%s\n' "$3" "$4"
}

# check NAME ARGUMENTS INPUT EXPECTED_OUTPUT STATUS STDERR_PATTERN: runs the
# program with the words of ARGUMENTS on INPUT (printf %b escapes); its
# output must be EXPECTED_OUTPUT, its status STATUS, and its standard error
# one line matching the extended regular expression STDERR_PATTERN, or
# nothing when the pattern is empty. An EXPECTED_OUTPUT of ~REGEX is a
# pattern too.
check() {
  local name=$1 input=$3 expected=$4 status=$5 pattern=$6 out err actual_status bad=
  local -a args
  read -r -a args <<<"$2"
  out=$(printf '%b' "$input" | "${run[@]}" "${args[@]}" 2>/tmp/loancheck_e2e_err.$$)
  actual_status=$?
  err=$(cat /tmp/loancheck_e2e_err.$$)
  [ "$actual_status" -eq "$status" ] || bad="status $actual_status, expected $status"
  if [ "${expected:0:1}" = "~" ]; then
    [[ $out =~ ${expected:1} ]] || bad="$bad; output does not match /${expected:1}/"
  else
    [ "$out" = "$(printf '%b' "$expected")" ] || bad="$bad; output differs"
  fi
  if [ -z "$pattern" ]; then
    [ -z "$err" ] || bad="$bad; stderr '$err', expected none"
  elif [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || ! [[ $err =~ $pattern ]]; then
    bad="$bad; stderr '$err', expected one line matching /$pattern/"
  fi
  if [ -n "$bad" ]; then
    report "$name (args '$2'): ${bad#; }" "$input" "$expected" "$out"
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

stopped='; stopped here$'
try_help="\\. Try 'loancheck --help'\\.$"

#     name                                   arguments   input                 output       status stderr
# --- the run loop
check "empty input"                          "" ""                                   ""           0 ""
check "white space only"                     "" " \n\t\v\f\r \n"                    ""           0 ""
check "end marker stops the run"             "" "117 10 1 12\n118 10 1 12\n0 0 0 0\n100 1 1 0\n" "YES\nNO" 0 ""
check "text after the end marker is not read" "" "117 10 1 12 0 0 0 0 x y z"        "YES"        0 ""
check "records on one line"                  "" "117 10 1 12 118 10 1 12 0 0 0 0"   "YES\nNO"    0 ""
check "one number per line"                  "" "117\n10\n1\n12\n118\n10\n1\n12\n0\n0\n0\n0\n" "YES\nNO" 0 ""
check "line ends carry no meaning"           "" "1 2 3 4 5\n6 7 8\n0 0 0 0\n"       "YES\nYES"   0 ""
check "negative zero rate ends the run"      "" "0 0 0 -0\n117 10 1 12\n"           ""           0 ""
check "a rate that rounds to zero ends it"   "" "0 0 0 1e-50\n117 10 1 12\n"        ""           0 ""
check "zero integers with a rate is judged"  "" "0 0 0 5\n0 0 0 nan\n0 0 0 0\n"     "NO\nYES"    0 ""
check "first-month test"                     "" "0 0 1 12\n-100 -5 1 0\n"           "NO\nNO"     0 ""
check "no end marker"                        "" "117 10 1 12\n118 10 1 12"          "YES\nNO"    0 ""
check "integers saturate"                    "" "99999999999 -99999999999 1 0\n"    "NO"         0 ""
check "rate read as binary32, hexadecimal and exponents" "" "117 10 1 0x1.8p3\n118 10 1 1.2e1\n" "YES\nNO" 0 ""

# --- input that stops the run: the record cut short is still judged, the
# rest is never read, and one line says where and why.
check "record cut short by end of input"     "" "100 10"                             "NO" 2 "^loancheck: line 1: input ends inside a record, before its term in years$stopped"
check "end of input after a field and blanks" "" "117 10 1 12\n  5\n\n"              "YES\nNO" 2 "^loancheck: line 2: input ends inside a record, before its payment$stopped"
check "end marker cut short"                 "" "0 0"                                ""   2 "^loancheck: line 1: input ends inside a record, before its term in years$stopped"
check "unreadable rate"                      "" "117 10 1 x12\n118 10 1 12\n"       "YES" 2 "^loancheck: line 1, column 10: cannot read \"x12\" as a rate$stopped"
check "unreadable field ends the run"        "" "100 10 x 5\n117 10 1 12\n"         "NO"  2 "^loancheck: line 1, column 8: cannot read \"x\" as a term in years$stopped"
check "decimal comma"                        "" "250000 1600 30 6,5\n117 10 1 12\n" "YES" 2 "^loancheck: line 1, column 17: cannot read \",5\" as a principal$stopped"
check "header line"                          "" "principal payment years rate\n117 10 1 12\n" "" 2 "^loancheck: line 1: cannot read \"principal\" as a principal$stopped"
check "comment on a later line"              "" "117 10 1 12\n# more\n118 10 1 12\n" "YES" 2 "^loancheck: line 2: cannot read \"#\" as a principal$stopped"
check "unreadable word as a rate"            "" "1 2 3 infinix 5"                    "YES" 2 "cannot read \"infinix\" as a rate$stopped"
check "binary and long text made printable"  "" "1 2 3 4\n \033[2J\001abcdefghijklmnopqrstuvwxyz" "YES" 2 "^loancheck: line 2, column 2: cannot read \"\\\\x1B\\[2J\\\\x01abcdefghijklmnopqrs\\.\\.\\.\" as a principal$stopped"

# --- arguments: checked before any input is read
check "help"                                 "--help" "117 10 1 12\n"              "~^Usage: loancheck .*--version.*Exit status" 0 ""
check "version"                              "--version" "117 10 1 12\n"           "~^loancheck [0-9]+\\.[0-9]+\\.[0-9]+$" 0 ""
check "help wins over what follows"          "--help --bogus" ""                    "~^Usage: " 0 ""
check "end of options alone"                 "--" "117 10 1 12\n"                  "YES"        0 ""
check "a file operand is refused"            "loans.txt" "117 10 1 12\n"           ""           2 "^loancheck: unexpected operand 'loans.txt': loans are read from standard input$try_help"
check "an unknown option is refused"         "-x" "117 10 1 12\n"                  ""           2 "^loancheck: unknown option '-x'$try_help"
check "an operand after -- is refused"       "-- --help" "117 10 1 12\n"           ""           2 "^loancheck: unexpected operand '--help'"
check "an unknown option after a good one"   "--verbose --help" ""                  ""           2 "^loancheck: unknown option '--verbose'"

# --- the count of judging threads
check "jobs as -j N"                         "-j 3" "117 10 1 12\n"                 "YES"        0 ""
check "jobs as -jN"                          "-j3" "117 10 1 12\n"                  "YES"        0 ""
check "jobs as --jobs N"                     "--jobs 3" "117 10 1 12\n"             "YES"        0 ""
check "jobs as --jobs=N"                     "--jobs=3" "117 10 1 12\n"             "YES"        0 ""
check "jobs 0 is one per processor"          "-j 0" "117 10 1 12\n"                 "YES"        0 ""
check "jobs without a count"                 "-j" "117 10 1 12\n"                   ""           2 "^loancheck: option '-j' needs a count of jobs$try_help"
check "jobs that are not a count"            "--jobs=x" "117 10 1 12\n"             ""           2 "^loancheck: invalid count of jobs 'x': give 0 to 4096$try_help"
check "jobs below 0"                         "-j -1" "117 10 1 12\n"                ""           2 "^loancheck: invalid count of jobs '-1'"
check "jobs beyond the most"                 "-j 4097" "117 10 1 12\n"              ""           2 "^loancheck: invalid count of jobs '4097'"

# --- the balance and payoff columns
examples="117 10 1 12\n118 10 1 12\n0 0 1 12\n-5 10 0 5\n250000 1600 30 6.5\n"
check "balance and payoff"                   "--balance --payoff" "$examples"       "YES -1 12\nNO 1 -\nNO - -\nYES -5 0\nYES -22454 347" 0 ""
check "the columns keep their order"         "--payoff --balance" "$examples"       "YES -1 12\nNO 1 -\nNO - -\nYES -5 0\nYES -22454 347" 0 ""
check "balance alone"                        "--balance" "$examples"                "YES -1\nNO 1\nNO -\nYES -5\nYES -22454" 0 ""
check "payoff alone"                         "--payoff" "$examples"                 "YES 12\nNO -\nNO -\nYES 0\nYES 347" 0 ""
check "an option given twice"                "--payoff --payoff" "117 10 1 12\n"     "YES 12"     0 ""
check "paid off early, ends NO"              "--balance --payoff" "300000000 5000000 30 6\n" "NO 2142483648 72" 0 ""
check "the range's ends in the balance"      "--balance" "-2147483648 1 0 0\n2147483647 2147483647 0 1\n" "YES -2147483648\nNO 2147483647" 0 ""
check "long terms, once by jumps"            "--balance --payoff" "1000 1 1000000 0.001\n-5 1 100000 -1\n" "NO 2147483647 1000\nYES -5 0" 0 ""
check "columns after an unreadable record"   "--balance --payoff" "118 10 1 12\n1 x\n" "NO 1 -\nNO - -" 2 "^loancheck: line 2, column 3: cannot read \"x\" as a payment$stopped"
check "columns with the end marker"          "--payoff" "117 10 1 12\n0 0 0 0\n118 10 1 12\n" "YES 12" 0 ""
check "help wins over the columns"           "--balance --help" ""                  "~^Usage: .*--balance.*--payoff" 0 ""
check "a bad option with the columns"        "--balance --payof" "117 10 1 12\n"   ""           2 "^loancheck: unknown option '--payof'$try_help"
check "the columns after -- are operands"    "-- --balance" "117 10 1 12\n"        ""           2 "^loancheck: unexpected operand '--balance'"

# --- one record per line: a line that is not one record's four fields
# stops the run, and gets no verdict; blank lines are skipped.
line_count() { printf '^loancheck: line %s: %s, a record has 4%s' "$1" "$2" "$stopped"; }
check "lines: one record a line"             "--lines" "117 10 1 12\n118 10 1 12\n"      "YES\nNO"    0 ""
check "lines: five fields"                   "--lines" "117 10 1 12\n118 10 1 12 5\n117 10 1 12\n" "YES" 2 "$(line_count 2 '5 fields')"
check "lines: three fields"                  "--lines" "117 10 1 12\n118 10 1\n117 10 1 12\n" "YES" 2 "$(line_count 2 '3 fields')"
check "lines: one field"                     "--lines" "117\n"                          ""           2 "$(line_count 1 '1 field')"
check "lines: a record split over two lines" "--lines" "117 10\n1 12\n"                 ""           2 "$(line_count 1 '2 fields')"
check "lines: fields past the rate counted"  "--lines" "117 10 1 12 x 0x1p3 -\n"         ""           2 "$(line_count 1 '7 fields')"
check "lines: blank lines skipped"           "--lines" "\n117 10 1 12\n\n \t\n\r\n118 10 1 12\r\n\r\n" "YES\nNO" 0 ""
check "lines: blank lines counted"           "--lines" "117 10 1 12\r\n\r\n  \n118 10 1 12 7\r\n" "YES" 2 "$(line_count 4 '5 fields')"
check "lines: CRLF and blanks around fields" "--lines" " 117\t10  1 12 \r\n+118 10 1 1.2e1\r\n" "YES\nNO" 0 ""
check "lines: the end marker"                "--lines" "117 10 1 12\n0 0 0 0\n118 10\n"   "YES"        0 ""
check "lines: the end marker with a fifth"   "--lines" "117 10 1 12\n0 0 0 0 0\n"        "YES"        2 "$(line_count 2 '5 fields')"
check "lines: the last line without its end" "--lines" "117 10 1 12\n118 10 1"           "YES"        2 "$(line_count 2 '3 fields')"
check "lines: a whole last line without end" "--lines" "117 10 1 12\n118 10 1 12"        "YES\nNO"    0 ""
check "lines: unreadable text as ever"       "--lines" "117 10 1 12\n100 10 x 5\n"       "YES"        2 "^loancheck: line 2, column 8: cannot read \"x\" as a term in years$stopped"
check "lines: a sign alone is unreadable"    "--lines" "117 10 -\n"                      ""           2 "^loancheck: line 1, column 8: cannot read \"-\" as a term in years$stopped"
check "lines: with the columns"              "--lines --balance --payoff" "117 10 1 12\n118 10 1 12 1\n" "YES -1 12" 2 "$(line_count 2 '5 fields')"
check "lines: help names it"                 "--help" ""                                "~--lines"   0 ""

# --- tables (--csv): rows written back as read, each with its verdict
h='id,principal,payment,years,rate'
check "csv: LF rows and the header's new column" "--csv" "$h\n1,117,10,1,12\n2,118,10,1,12\n" "$h,verdict\n1,117,10,1,12,YES\n2,118,10,1,12,NO" 0 ""
check "csv: CRLF rows keep CRLF"              "--csv" "$h\r\n1,117,10,1,12\r\n2,118,10,1,12\r\n" "$h,verdict\r\n1,117,10,1,12,YES\r\n2,118,10,1,12,NO\r" 0 ""
check "csv: mixed line ends, each its own"    "--csv" "$h\n1,117,10,1,12\r\n2,118,10,1,12\n" "$h,verdict\n1,117,10,1,12,YES\r\n2,118,10,1,12,NO" 0 ""
check "csv: last row without a line end takes the one before" "--csv" "$h\r\n1,117,10,1,12\r\n2,118,10,1,12" "$h,verdict\r\n1,117,10,1,12,YES\r\n2,118,10,1,12,NO\r" 0 ""
check "csv: an only row without a line end takes the header's" "--csv" "$h\r\n1,117,10,1,12" "$h,verdict\r\n1,117,10,1,12,YES\r" 0 ""
check "csv: a header alone without a line end" "--csv" "$h" "$h,verdict" 0 ""
check "csv: columns in any order and case, annual_rate" "--csv" "Annual_Rate,YEARS,note,Payment,PRINCIPAL\n12,1,,10,117\n12,1,x,10,118\n" "Annual_Rate,YEARS,note,Payment,PRINCIPAL,verdict\n12,1,,10,117,YES\n12,1,x,10,118,NO" 0 ""
check "csv: quoted fields, \"\" and separators inside, bytes kept" "--csv" "name,principal,payment,years,rate\n\"a \"\"b\"\", c\",\"117\", 10 ,\" 1 \",\"12\"\n\"x\ny\",118,10,1,12\n" "name,principal,payment,years,rate,verdict\n\"a \"\"b\"\", c\",\"117\", 10 ,\" 1 \",\"12\",YES\n\"x\ny\",118,10,1,12,NO" 0 ""
check "csv: quoted header names"              "--csv" "\"principal\",\" payment \",years,rate\n117,10,1,12\n" "\"principal\",\" payment \",years,rate,verdict\n117,10,1,12,YES" 0 ""
check "csv: the plain rules: saturation, signs, hex, exponent" "--csv" "principal,payment,years,rate\n99999999999,-99999999999,1,0\n117,+10,1,0x1.8p3\n118,10,1,1.2e1\n" "principal,payment,years,rate,verdict\n99999999999,-99999999999,1,0,NO\n117,+10,1,0x1.8p3,YES\n118,10,1,1.2e1,NO" 0 ""
check "csv: four zeros are a loan"            "--csv" "principal,payment,years,rate\n0,0,0,0\n117,10,1,12\n" "principal,payment,years,rate,verdict\n0,0,0,0,NO\n117,10,1,12,YES" 0 ""
check "csv: balance and payoff columns"       "--csv --payoff --balance" "$h\r\n1,117,10,1,12\r\n2,118,10,1,12\r\n3,0,0,1,12\r\n" "$h,verdict,balance,payoff_month\r\n1,117,10,1,12,YES,-1,12\r\n2,118,10,1,12,NO,1,-\r\n3,0,0,1,12,NO,-,-\r" 0 ""
check "csv: payoff alone"                     "--csv --payoff" "$h\n1,117,10,1,12\n" "$h,verdict,payoff_month\n1,117,10,1,12,YES,12" 0 ""
check "csv: a header without years"           "--csv" "principal,payment,rate\n117,10,12\n" "" 2 "^loancheck: line 1: the header has no years column$stopped"
check "csv: a header without a rate"          "--csv" "principal,payment,years,ratio\n117,10,1,12\n" "" 2 "^loancheck: line 1: the header has no rate or annual_rate column$stopped"
check "csv: a header naming a column twice"   "--csv" "principal,payment,years,rate,annual_rate\n" "" 2 "^loancheck: line 1: the header names the rate twice: \"rate\" and \"annual_rate\"$stopped"
check "csv: no header at all"                 "--csv" "" "" 2 "^loancheck: line 1: input ends before the header$stopped"
check "csv: an empty field"                   "--csv" "$h\n1,117,10,1,12\n2,118,,1,12\n3,117,10,1,12\n" "$h,verdict\n1,117,10,1,12,YES" 2 "^loancheck: line 3, column \"payment\": empty field$stopped"
check "csv: quotes and blanks around nothing" "--csv" "$h\n1,117,10,\" \",12\n" "$h,verdict" 2 "^loancheck: line 2, column \"years\": empty field$stopped"
check "csv: a second number"                  "--csv" "$h\n1,117,10,1,12\n2,118,10,1,12 13\n" "$h,verdict\n1,117,10,1,12,YES" 2 "^loancheck: line 3, column \"rate\": cannot read \"12 13\" as one number$stopped"
check "csv: a stray character"                "--csv" "$h\n1,117,10x,1,12\n" "$h,verdict" 2 "^loancheck: line 2, column \"payment\": cannot read \"10x\" as one number$stopped"
check "csv: a decimal where an integer goes"  "--csv" "$h\n1,117.5,10,1,12\n" "$h,verdict" 2 "^loancheck: line 2, column \"principal\": cannot read \"117.5\" as one number$stopped"
check "csv: a sign alone"                     "--csv" "$h\n1,117,10,1,-\n" "$h,verdict" 2 "^loancheck: line 2, column \"rate\": cannot read \"-\" as one number$stopped"
check "csv: the column named as written"      "--csv" "Rate,Principal,Payment,Years\n1x,117,10,1\n" "Rate,Principal,Payment,Years,verdict" 2 "^loancheck: line 2, column \"Rate\": cannot read \"1x\" as one number$stopped"
check "csv: a number's field of 1024 bytes"  "--csv" "principal,payment,years,rate\n$(printf '%01021d' 0)117,10,1,12\n" "~^principal,payment,years,rate,verdict.0{1021}117,10,1,12,YES$" 0 ""
check "csv: one of 1025 bytes is too long"    "--csv" "principal,payment,years,rate\n$(printf '%01022d' 0)117,10,1,12\n" "principal,payment,years,rate,verdict" 2 "^loancheck: line 2, column \"principal\": longer than 1024 bytes for one number$stopped"
check "csv: tabs and blanks around a number"  "--csv" "principal,payment,years,rate\n\t117 ,\t 10\t,1,\"\t12 \"\n" "principal,payment,years,rate,verdict\n\t117 ,\t 10\t,1,\"\t12 \",YES" 0 ""
check "csv: too few fields"                   "--csv" "$h\n1,117,10,1,12\n2,118,10,1\n" "$h,verdict\n1,117,10,1,12,YES" 2 "^loancheck: line 3: 4 fields, the header has 5$stopped"
check "csv: too many fields"                  "--csv" "$h\n1,117,10,1,12,\n" "$h,verdict" 2 "^loancheck: line 2: 6 fields, the header has 5$stopped"
check "csv: an empty line is a row of one field" "--csv" "$h\n1,117,10,1,12\n\n" "$h,verdict\n1,117,10,1,12,YES" 2 "^loancheck: line 3: 1 field, the header has 5$stopped"
check "csv: the row's first line, past quoted line ends" "--csv" "$h\n\"a\nb\nc\",117,10,1,12\n\"d\ne\",1,2,3,x\n" "$h,verdict\n\"a\nb\nc\",117,10,1,12,YES" 2 "^loancheck: line 5, column \"rate\": cannot read \"x\" as one number$stopped"
check "csv: input ends inside quotes"         "--csv" "$h\n1,117,10,1,12\n\"2,118,10,1,12\n" "$h,verdict\n1,117,10,1,12,YES" 2 "^loancheck: line 3: input ends inside quotes$stopped"
check "csv: a bad last row without a line end" "--csv" "$h\n1,117,10,1,12\n2,118,10,1," "$h,verdict\n1,117,10,1,12,YES" 2 "^loancheck: line 3, column \"rate\": empty field$stopped"
check "csv: --lines does not go with it"    "--csv --lines" "$h\n1,117,10,1,12\n" "" 2 "^loancheck: options '--csv' and '--lines' do not go together$try_help"

# --- the end marker inside a run of usual records, read as one batch
# lines N: N records alternating between YES and NO.
lines() { yes $'117 10 1 12\n118 10 1 12' | head -n "$1"; }
batch_input=$(lines 100; printf '0 0 0 0\n'; lines 100)
check "end marker inside a batch"            "" "$batch_input\n" "$(lines 100 | sed 's/^117.*/YES/; s/^118.*/NO/')" 0 ""

# --- failures of the streams
check_failure "output to a full device" "loancheck: write error: " \
  bash -c "printf '117 10 1 12\n' | $quoted_run >/dev/full"
# A write that fails part way: on records read one at a time (hexadecimal
# rates, integers too long for the usual form), on records read in
# batches, and with the columns shown. Far more than the output buffer
# holds, so the failure comes while records are still being handed over.
check_failure "output to a full device, records one at a time" "loancheck: write error: " \
  bash -c "yes '117 10 1 0xcp0 118 10 1 12' | head -n 200000 | $quoted_run >/dev/full"
check_failure "output to a full device, long numbers" "loancheck: write error: " \
  bash -c "yes '000000000117 10 1 12' | head -n 200000 | $quoted_run >/dev/full"
check_failure "output to a full device, batches" "loancheck: write error: " \
  bash -c "yes '117 10 1 12' | head -n 200000 | $quoted_run >/dev/full"
check_failure "output to a full device, columns" "loancheck: write error: " \
  bash -c "yes '117 10 1 12' | head -n 200000 | $quoted_run --balance --payoff >/dev/full"
check_failure "output closed" "loancheck: write error: " \
  bash -c "printf '117 10 1 12\n' | $quoted_run >&-"
check_failure "input is a directory" "loancheck: read error: " \
  bash -c "$quoted_run </"
# A closed standard input is an input that cannot be read, not an empty
# one: the caller must learn that nothing was judged.
check_failure "input closed" "loancheck: read error: Bad file descriptor" \
  bash -c "$quoted_run <&-"

# answers_as_typed [OPTION...] -- LINE...: each line written to the
# program while its input stays open, then the line it answers with read
# back before the next is written, as at a terminal; the answers joined
# by "|". The time limit only keeps a broken build from hanging.
answers_as_typed() {
  local options=() answers=() line answer
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  coproc loancheck_co { "${run[@]}" "${options[@]}"; }
  local co_pid=$loancheck_co_PID co_in=${loancheck_co[1]} co_out=${loancheck_co[0]}
  for line in "$@"; do
    printf '%s' "$line" >&"$co_in"
    answer=
    IFS= read -r -t 20 answer <&"$co_out"
    answers+=("$answer")
  done
  exec {co_in}>&-
  wait "$co_pid"
  local IFS='|'
  printf '%s' "${answers[*]}"
}

# check_typed NAME EXPECTED [OPTION...] -- LINE...
check_typed() {
  local name=$1 expected=$2 got
  shift 2
  got=$(answers_as_typed "$@")
  if [ "$got" != "$expected" ]; then
    printf 'FAIL: %s: "%s"\n' "$name" "$got"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

# Each line's verdict comes out while the input is still open.
check_typed "verdicts while input stays open" "YES|NO" -- $'117 10 1 12\n' $'118 10 1 12\n'
# The same for a table: the header at once, then each row's line as soon
# as the row is complete.
check_typed "table rows while input stays open" \
  $'id,principal,payment,years,rate,verdict\r|7,117,10,1,12,YES\r|8,118,10,1,12,NO\r' \
  --csv -- $'id,principal,payment,years,rate\r\n' $'7,117,10,1,12\r\n' $'8,118,10,1,12\r\n'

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

# A regular file is read on many threads in chunks when there are several
# workers: the same output, message and status as on one, where the end
# marker, unreadable text or a record cut short lies far into the file.
# The options in file_options are given to every run.
file_options=()
same_at_every_count() {
  local name=$1 status1 status
  shift
  "$@" >"$tmp.file"
  "${run[@]}" "${file_options[@]}" -j 1 <"$tmp.file" >"$tmp.expected" 2>"$tmp.expected_err"
  status1=$?
  for count in 2 3 7 0; do
    "${run[@]}" "${file_options[@]}" -j "$count" <"$tmp.file" >"$tmp.out" 2>"$tmp.err"
    status=$?
    if [ "$status" -ne "$status1" ] || ! cmp -s "$tmp.out" "$tmp.expected" ||
       ! cmp -s "$tmp.err" "$tmp.expected_err"; then
      printf 'FAIL: %s: -j %s differs from -j 1 (status %s, %s)\n' "$name" "$count" "$status" "$status1"
      failures=$((failures + 1))
      return
    fi
  done
  passes=$((passes + 1))
}
book() { yes $'117 10 1 12\n118 10 1 12\n2500 100 3 7.25' | head -n "$1"; }
same_at_every_count "a file read to its end" book 60000
same_at_every_count "the end marker far into a file" eval 'book 30000; echo 0 0 0 0; book 30000'
same_at_every_count "unreadable text far into a file" eval 'book 30000; echo 1 2 x 4; book 30000'
same_at_every_count "other shapes far into a file" eval 'book 30000; echo 1 2 3 1e1 0x10 5 6; book 30000'
same_at_every_count "a record cut short at a file's end" eval 'book 50000; printf "100 10"'
same_at_every_count "records across lines in a file" eval 'book 60000 | paste -d " " - - - - -'

# One record per line, in a file of many chunks: a bad line deep in it
# gets the same output, message and status at every count, and the
# message names its line. 120,000 lines of about 12 bytes: several
# stretches of 128 KiB chunks.
file_options=(--lines)
same_at_every_count "lines: a file read to its end" eval 'book 120000 | sed "0~1000s/\$/\r\n/"'
same_at_every_count "lines: five fields deep in a file" eval 'book 100000; echo 1 2 3 4 5; book 20000'
same_at_every_count "lines: three fields deep in a file" eval 'book 100000; echo 1 2 3; book 20000'
same_at_every_count "lines: a bad last line without its end" eval 'book 120000; printf "1 2 3"'
same_at_every_count "lines: many bad lines after good ones" eval 'book 100000; book 30000 | paste -d " " - - -'
{ book 100000; echo 1 2 3 4 5; book 20000; } >"$tmp.file"
book 100000 | sed 's/^117.*/YES/; s/^118.*/NO/; s/^2500.*/YES/' >"$tmp.expected"
for count in 1 7; do
  "${run[@]}" --lines -j "$count" <"$tmp.file" >"$tmp.out" 2>"$tmp.err"
  expect_stream "lines: the message deep in a file at -j $count" 2 \
    "loancheck: line 100001: 5 fields, a record has 4; stopped here" "$?"
done
file_options=()

rm -f "$tmp".*
rm -f /tmp/loancheck_e2e_err.$$
printf '%d passed, %d failed\n' "$passes" "$failures"
[ "$failures" -eq 0 ]
