#!/usr/bin/env bash
# The man page renders without a single warning from man or groff, and
# carries the sections a reader looks for.
set -u
page=$1
command -v man >/dev/null || { echo "man is not installed: skipped"; exit 77; }

err=$(mktemp)
trap 'rm -f "$err"' EXIT
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$err")
status=$?
if [ "$status" -ne 0 ] || [ -s "$err" ]; then
  printf 'FAIL: man --warnings -l %s: status %s\n--- stderr\n' "$page" "$status"
  cat "$err"
  exit 1
fi
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES NOTES; do
  if ! grep -qx "$heading" <<<"$text"; then
    printf 'FAIL: no %s section in the rendered page:\n%s\n' "$heading" "$text"
    exit 1
  fi
done
echo "man page renders cleanly"
