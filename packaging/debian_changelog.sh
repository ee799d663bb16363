#!/bin/sh
# Writes CHANGELOG.md in the Debian changelog format, which a native
# package carries as usr/share/doc/PACKAGE/changelog.gz. The newest entry
# must be the version packaged, so a version is never shipped without
# its entry.
# Usage: debian_changelog.sh CHANGELOG.md PACKAGE VERSION "NAME <EMAIL>"
set -eu
[ $# -eq 4 ] || { echo "usage: $0 CHANGELOG.md PACKAGE VERSION MAINTAINER" >&2; exit 2; }

# Day and month names in English, whatever the locale.
LC_ALL=C awk -v package="$2" -v version="$3" -v maintainer="$4" '
function fail(why) {
  printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"
  failed = 1
  exit 1
}
function close_entry() {
  if (stamp != "")
    printf "\n -- %s  %s\n", maintainer, stamp
}
/^## / {
  if ($0 !~ /^## [0-9][0-9.]* \([0-9][0-9]*-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9] UTC\)$/)
    fail("heading is not \"## VERSION (YYYY-MM-DD HH:MM UTC)\"")
  if (stamp == "" && $2 != version)
    fail("the newest entry is " $2 ", the version packaged is " version)
  close_entry()
  command = "date -u -R -d \"" substr($3, 2) " " $4 " UTC\""
  stamp = ""
  command | getline stamp
  close(command)
  if (stamp == "")
    fail("no such date")
  printf "%s%s (%s) unstable; urgency=medium\n\n", (entries++ ? "\n" : ""), package, $2
  next
}
stamp == "" || /^$/ { next }
/^#### / { printf "\n  [ %s ]\n", substr($0, 6); next }
/^- / { print "  * " substr($0, 3); next }
/^  [^ ]/ { print "    " substr($0, 3); next }
{ fail("neither a group (\"#### \"), an item (\"- \") nor its continuation (two spaces)") }
END {
  if (failed)
    exit 1
  if (entries == 0)
    fail("no entries")
  close_entry()
}
' "$1"
