#!/usr/bin/env bash
# A man page renders without a single warning from man or groff, and
# carries the sections a reader of its manual section looks for, in the
# order of man-pages(7).
# Usage: man_page.sh PAGE [EXAMPLE [ALIAS...]]
# With EXAMPLE, the page's EXAMPLES section shows that source file as it
# is. Each ALIAS is a page of one .so line that, installed beside PAGE,
# renders as PAGE does, and whose name PAGE's NAME line gives.
set -u
page=$1 example=${2-}
shift $(($# < 2 ? $# : 2))
command -v man >/dev/null || { echo "man is not installed: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# To standard error, as it is called inside $(...) too.
fail() {
  printf 'FAIL: %s\n' "$1" >&2
  [ -n "${2-}" ] && printf '%s\n' "$2" >&2
  exit 1
}
# render PAGE: the text, at a width that wraps no line of code.
render() {
  local text status
  text=$(MANWIDTH=${width:-80} man --warnings -l "$1" 2>"$scratch/err")
  status=$?
  [ "$status" -eq 0 ] && [ ! -s "$scratch/err" ] ||
    fail "man --warnings -l $1: status $status" "--- stderr"$'\n'"$(cat "$scratch/err")"
  printf '%s\n' "$text"
}
text=$(render "$page") || exit 1

section=$(sed -n 's/^\.TH [^ ]* \([0-9]\).*/\1/p' "$page")
case $section in
  1) required=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" NOTES EXAMPLES "SEE ALSO") ;;
  3) required=(NAME LIBRARY SYNOPSIS DESCRIPTION "RETURN VALUE" ATTRIBUTES NOTES EXAMPLES "SEE ALSO") ;;
  *) fail "$page: no .TH line of section 1 or 3" ;;
esac
for heading in "${required[@]}"; do
  grep -qx "$heading" <<<"$text" || fail "no $heading section in the rendered page:" "$text"
done

# Sections in the order of man-pages(7), so a reader finds each where
# every other page keeps it.
order=(NAME LIBRARY SYNOPSIS CONFIGURATION DESCRIPTION OPTIONS "EXIT STATUS" "RETURN VALUE" ERRORS
  ENVIRONMENT FILES ATTRIBUTES VERSIONS STANDARDS HISTORY NOTES CAVEATS BUGS EXAMPLES
  AUTHORS "REPORTING BUGS" COPYRIGHT "SEE ALSO")
last=-1
last_heading=start
while IFS= read -r heading; do
  rank=-1
  for i in "${!order[@]}"; do
    [ "${order[i]}" = "$heading" ] && rank=$i
  done
  [ "$rank" -ge 0 ] || fail "section $heading is not one of man-pages(7)"
  [ "$rank" -gt "$last" ] || fail "section $heading comes after $last_heading; man-pages(7) puts it before"
  last=$rank
  last_heading=$heading
done < <(grep -E '^[A-Z][A-Z ]*[A-Z]$' <<<"$text")

if [ -n "$example" ]; then
  # The EXAMPLES section's lines indented as the program's first line is,
  # less that indentation.
  shown=$(width=200 render "$page" | sed -n '/^EXAMPLES$/,/^[A-Z]/p' |
    awk 'indent == "" && /^ +[^ ]/ && !/^       [A-Z][a-z]/ { match($0, /^ +/); indent = RLENGTH }
         indent != "" && /^[A-Z]/ { exit }
         indent != "" { print substr($0, indent + 1) }' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  [ "$shown" = "$(cat "$example")" ] ||
    fail "the EXAMPLES section of $page is not $example as it is" \
      "$(diff <(printf '%s\n' "$shown") "$example" | head -20)"
fi

# The aliases where man finds them once installed: beside the page, in a
# folder of its section, read from the top of the tree.
if [ $# -gt 0 ]; then
  mkdir "$scratch/man$section"
  cp "$page" "$@" "$scratch/man$section/"
  names=$(sed -n '/^NAME$/,/^[A-Z]/p' <<<"$text")
  for alias in "$@"; do
    name=$(basename "$alias" ".$section")
    grep -q "\b$name\b" <<<"$names" || fail "$page does not name $name in its NAME section" "$names"
    [ "$(cat "$alias")" = ".so man$section/$(basename "$page")" ] ||
      fail "$alias is not one line: .so man$section/$(basename "$page")" "$(cat "$alias")"
    aliased=$(cd "$scratch" && render "man$section/$(basename "$alias")") || exit 1
    [ "$aliased" = "$text" ] || fail "$alias does not render as $page"
  done
fi
echo "$(basename "$page") renders cleanly"
