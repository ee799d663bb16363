#!/usr/bin/env bash
# The C example, built against the library, prints what its head comment
# says it prints, line for line.
# Usage: c_example.sh PROGRAM SOURCE [EMULATOR...]
set -u
program=$1 source=$2
shift 2

# The comment's lines after "It prints:", up to its end, without the
# comment's indentation.
expected=$(sed -n '/^ \* It prints:$/,/^ \*\/$/p' "$source" | sed -e '1,2d' -e '$d' -e 's/^ \*     //')
[ -n "$expected" ] || { echo "FAIL: no \"It prints:\" block in $source"; exit 1; }
actual=$("$@" "$program")
status=$?
if [ "$status" -ne 0 ] || [ "$actual" != "$expected" ]; then
  printf 'FAIL: %s: status %s\n--- expected\n%s\n--- actual\n%s\n' "$program" "$status" "$expected" "$actual"
  exit 1
fi
echo "the C example prints what it says"
