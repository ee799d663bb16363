#!/bin/sh
# Writes the copyright file of the Debian package, in Debian's
# machine-readable format, from LICENSE: the licence text has one home.
# Usage: debian_copyright.sh LICENSE PACKAGE
set -eu
[ $# -eq 2 ] || { echo "usage: $0 LICENSE PACKAGE" >&2; exit 2; }
license=$1

holder=$(sed -n 's/^Copyright (c) //p' "$license")
[ -n "$holder" ] || { echo "$license: no \"Copyright (c)\" line" >&2; exit 1; }
grep -q '^MIT License$' "$license" || { echo "$license: not the MIT licence" >&2; exit 1; }

# Debian calls this MIT licence Expat: "MIT" names several.
cat <<END
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $2

Files: *
Copyright: $holder
License: Expat

License: Expat
END
# The text from its first paragraph, each line indented, blank lines as " .".
sed -n '/^Permission/,$p' "$license" | sed 's/^$/./; s/^/ /'
