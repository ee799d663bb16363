#!/usr/bin/env bash
# Builds the .deb from the build tree, unpacks it into a scratch root and
# runs the binary from there: what a user installs works and has its man
# page.
set -u
build=$1
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

# Own scratch directory, so ctest -j runs in both presets do not collide.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf 'FAIL: %s\n' "$1"
  [ -n "${2-}" ] && printf '%s\n' "$2"
  exit 1
}

log=$(cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" 2>&1) ||
  fail "cpack did not build the package" "$log"
debs=("$scratch"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb" "$log"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/loancheck ./usr/share/man/man1/loancheck.1; do
  grep -q " $path\$" <<<"$contents" || fail "$path missing from the package" "$contents"
done
# A statically linked program depends on no other package.
for field in Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field" "$(dpkg-deb -I "$deb")"
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils" "$(dpkg-deb -I "$deb")"

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
input='117 10 1 12\n118 10 1 12 250000 1600\n30 6.5\n0 0 0 0\n1 1 1 1\n'
expected=$'YES\nNO\nYES'
actual=$(printf '%b' "$input" | "$scratch/root/usr/bin/loancheck")
status=$?
[ "$status" -eq 0 ] && [ "$actual" = "$expected" ] ||
  fail "installed binary: status $status" "$(printf -- '--- input\n%b--- expected\n%s\n--- actual\n%s' "$input" "$expected" "$actual")"
echo "package builds, unpacks and runs: $(basename "$deb")"
