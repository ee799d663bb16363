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
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" NOTES EXAMPLES "SEE ALSO"; do
  if ! grep -qx "$heading" <<<"$text"; then
    printf 'FAIL: no %s section in the rendered page:\n%s\n' "$heading" "$text"
    exit 1
  fi
done

# Sections in the order of man-pages(7), so a reader finds each where
# every other page keeps it.
order=(NAME SYNOPSIS CONFIGURATION DESCRIPTION OPTIONS "EXIT STATUS" "RETURN VALUE" ERRORS
  ENVIRONMENT FILES ATTRIBUTES VERSIONS STANDARDS HISTORY NOTES CAVEATS BUGS EXAMPLES
  AUTHORS "REPORTING BUGS" COPYRIGHT "SEE ALSO")
last=-1
last_heading=start
while IFS= read -r heading; do
  rank=-1
  for i in "${!order[@]}"; do
    [ "${order[i]}" = "$heading" ] && rank=$i
  done
  if [ "$rank" -lt 0 ]; then
    printf 'FAIL: section %s is not one of man-pages(7)\n' "$heading"
    exit 1
  fi
  if [ "$rank" -le "$last" ]; then
    printf 'FAIL: section %s comes after %s; man-pages(7) puts it before\n' "$heading" "$last_heading"
    exit 1
  fi
  last=$rank
  last_heading=$heading
done < <(grep -E '^[A-Z][A-Z ]*[A-Z]$' <<<"$text")
echo "man page renders cleanly"
