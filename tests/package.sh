#!/usr/bin/env bash
# Builds the .deb as the package preset does, checks what it carries and
# what lintian says of it, then unpacks it into a scratch root and runs
# the binary from there: what a user installs works, with its man page,
# changelog and copyright.
set -u
source=$1
for tool in cmake cpack dpkg-deb dpkg-shlibdeps lintian file; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

# Own scratch directory, so test runs from several build trees at once do
# not collide.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf 'FAIL: %s\n' "$1"
  [ -n "${2-}" ] && printf '%s\n' "$2"
  exit 1
}

# The preset's settings, in a binary directory of the test's own.
log=$(cd "$source" && cmake --preset package -B "$scratch/build" 2>&1 &&
  cmake --build "$scratch/build" -j2 2>&1 &&
  cpack --config "$scratch/build/CPackConfig.cmake" -B "$scratch/out" 2>&1) ||
  fail "the package did not build" "$log"
debs=("$scratch"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb" "$log"
deb=${debs[0]}
info=$(dpkg-deb -I "$deb")

contents=$(dpkg-deb -c "$deb")
doc=./usr/share/doc/loancheck
for path in ./usr/bin/loancheck ./usr/share/man/man1/loancheck.1.gz $doc/copyright $doc/changelog.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$path missing from the package" "$contents"
done
for field in Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field" "$info"
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils" "$info"
# dpkg-shlibdeps only finds dependencies of a dynamically linked program.
grep -Eq '(^|, )libc6( |,|$)' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "Depends lacks libc6" "$info"

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
root=$scratch/root
kind=$(file -b "$root/usr/bin/loancheck")
for word in "dynamically linked" ", stripped"; do
  grep -q "$word" <<<"$kind" || fail "usr/bin/loancheck is not ${word#, }" "$kind"
done
gzip -dc "$root/usr/share/man/man1/loancheck.1.gz" | cmp -s - "$source/doc/loancheck.1" ||
  fail "the packaged man page is not doc/loancheck.1 gzipped"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/$doc/copyright" ||
  fail "copyright is not in the machine-readable format" "$(cat "$root/$doc/copyright")"
version=$(dpkg-deb -f "$deb" Version)
head=$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)
[[ $head == "loancheck ($version) "* ]] || fail "changelog does not start at $version" "$head"

# Lintian's errors fail the test; its warnings are shown.
report=$(lintian "$deb" 2>&1)
status=$?
if [ "$status" -ne 0 ] || grep -q '^E:' <<<"$report"; then
  fail "lintian: status $status" "$report"
fi
grep '^W:' <<<"$report"

input='117 10 1 12\n118 10 1 12 250000 1600\n30 6.5\n0 0 0 0\n1 1 1 1\n'
expected=$'YES\nNO\nYES'
actual=$(printf '%b' "$input" | "$root/usr/bin/loancheck")
status=$?
[ "$status" -eq 0 ] && [ "$actual" = "$expected" ] ||
  fail "installed binary: status $status" "$(printf -- '--- input\n%b--- expected\n%s\n--- actual\n%s' "$input" "$expected" "$actual")"
# The program, the package and its changelog name one version.
said=$("$root/usr/bin/loancheck" --version)
[ "$said" = "loancheck $version" ] || fail "installed binary --version: expected loancheck $version" "$said"
echo "package builds, passes lintian, unpacks and runs: $(basename "$deb")"
