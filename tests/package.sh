#!/usr/bin/env bash
# Builds the .debs as the package preset does (the program, the runtime
# library, the development files, the Python module), with no warning from
# cpack, checks what each carries and what lintian says of it, then
# unpacks them into one scratch root, runs the program from there and
# builds a C program against the library there: what a user installs
# works, with its man page, changelog and copyright.
set -u
source=$1
for tool in cmake cpack dpkg-deb dpkg-shlibdeps lintian file cc pkg-config nm man; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

. "$(dirname "$0")/support/scratch_and_fail.sh"

# The preset's settings, in a binary directory of the test's own.
log=$(cd "$source" && cmake --preset package -B "$scratch/build" 2>&1 &&
  cmake --build "$scratch/build" -j2 2>&1) ||
  fail "the package did not build" "$log"
log=$(cpack --config "$scratch/build/CPackConfig.cmake" -B "$scratch/out" 2>&1) ||
  fail "cpack failed" "$log"
# Such as a shared object without a soname taken for a library. The two
# scripts CPack is told of and does not find are how the library package
# comes without any; their warnings are the only ones allowed.
warnings=$(grep -A2 'Warning' <<<"$log" | grep -v -e '^CPack Warning: Adding file to tar:$' \
  -e '^#top level directory: ' -e '^#missing file: .*/packaging/no_scripts/post\(inst\|rm\)$' \
  -e '^--$' || true)
[ -z "$warnings" ] || fail "cpack warns" "$log"
# One package per component, each by its Debian name.
declare -A deb
for name in loancheck libloancheck0 libloancheck-dev python3-loancheck; do
  found=("$scratch"/out/"$name"_*.deb)
  [ -f "${found[0]}" ] || fail "no $name package" "$(ls "$scratch/out")"
  deb[$name]=${found[0]}
done
count=$(find "$scratch/out" -maxdepth 1 -name '*.deb' | wc -l)
[ "$count" -eq 4 ] || fail "expected four .debs, found $count" "$(ls "$scratch/out")"
version=$(dpkg-deb -f "${deb[loancheck]}" Version)
root=$scratch/root

# What every package has: its fields, its documents, lintian's approval.
for name in "${!deb[@]}"; do
  file=${deb[$name]}
  info=$(dpkg-deb -I "$file")
  for field in Maintainer Description Homepage; do
    [ -n "$(dpkg-deb -f "$file" "$field")" ] || fail "$name: no $field field" "$info"
  done
  [ "$(dpkg-deb -f "$file" Version)" = "$version" ] || fail "$name: not version $version" "$info"
  contents=$(dpkg-deb -c "$file")
  doc=./usr/share/doc/$name
  for path in $doc/copyright $doc/changelog.gz; do
    grep -q " $path\$" <<<"$contents" || fail "$path missing from $name" "$contents"
  done
  dpkg-deb -x "$file" "$root" || fail "dpkg-deb -x $name failed"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/$doc/copyright" ||
    fail "$name: copyright is not in the machine-readable format" "$(cat "$root/$doc/copyright")"
  head=$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)
  [[ $head == "loancheck ($version) "* ]] || fail "$name: changelog does not start at $version" "$head"
  # Lintian's errors fail the test; its warnings are shown.
  report=$(lintian "$file" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || grep -q '^E:' <<<"$report"; then
    fail "lintian on $name: status $status" "$report"
  fi
  # The warning the packaging once drew stays away.
  ! grep '^W: .*maintscript-calls-ldconfig' <<<"$report" ||
    fail "lintian on $name warns again" "$report"
  grep '^W:' <<<"$report"
done

# section PACKAGE SECTION, holds PACKAGE PATH...: fields and files.
section() {
  [ "$(dpkg-deb -f "${deb[$1]}" Section)" = "$2" ] || fail "$1: section is not $2" "$(dpkg-deb -I "${deb[$1]}")"
}
holds() {
  local name=$1 contents
  shift
  contents=$(dpkg-deb -c "${deb[$name]}")
  for path in "$@"; do
    grep -Eq " $path( -> .*)?\$" <<<"$contents" || fail "$path missing from $name" "$contents"
  done
}
depends() {
  grep -Eq "(^|, )$2( |,|\$)" <<<"$(dpkg-deb -f "${deb[$1]}" Depends)" ||
    fail "$1: Depends lacks $2" "$(dpkg-deb -f "${deb[$1]}" Depends)"
}

# The program.
section loancheck utils
holds loancheck ./usr/bin/loancheck ./usr/share/man/man1/loancheck.1.gz
# dpkg-shlibdeps only finds dependencies of a dynamically linked program.
depends loancheck libc6
kind=$(file -b "$root/usr/bin/loancheck")
for word in "dynamically linked" ", stripped"; do
  grep -q "$word" <<<"$kind" || fail "usr/bin/loancheck is not ${word#, }" "$kind"
done
gzip -dc "$root/usr/share/man/man1/loancheck.1.gz" | cmp -s - "$source/doc/loancheck.1" ||
  fail "the packaged man page is not doc/loancheck.1 gzipped"

# The runtime library: the library alone, found by the dependants' shlibs
# and symbols, exporting the API alone.
section libloancheck0 libs
lib=$(dpkg-deb -c "${deb[libloancheck0]}" | awk '{ print $6 }' | grep '/libloancheck\.so\.0$')
[ -n "$lib" ] || fail "libloancheck.so.0 missing from libloancheck0" "$(dpkg-deb -c "${deb[libloancheck0]}")"
libdir=${lib%/*}
holds libloancheck0 "$libdir/libloancheck.so.$version"
! dpkg-deb -c "${deb[libloancheck0]}" | grep -q 'libloancheck\.so ' ||
  fail "libloancheck0 carries the development link libloancheck.so"
depends libloancheck0 libc6
depends libloancheck0 'libstdc\+\+6'
control=$scratch/control
dpkg-deb -e "${deb[libloancheck0]}" "$control"
grep -qx "libloancheck 0 libloancheck0 (>= $version)" "$control/shlibs" ||
  fail "libloancheck0: shlibs" "$(cat "$control/shlibs" 2>&1)"
grep -qx ' loancheck_judge@Base 0.3.0' "$control/symbols" ||
  fail "libloancheck0: symbols" "$(cat "$control/symbols" 2>&1)"
# The linker's cache is the trigger's to update, once for all packages.
grep -qx 'activate-noawait ldconfig' "$control/triggers" ||
  fail "libloancheck0: triggers" "$(cat "$control/triggers" 2>&1)"
[ ! -e "$control/postinst" ] && [ ! -e "$control/postrm" ] ||
  fail "libloancheck0: maintainer scripts beside the trigger" "$(ls "$control")"
exported=$(nm -D --defined-only "$root/$lib" | awk '{ print $3 }' | sort | tr '\n' ' ')
[ "$exported" = "loancheck_explain loancheck_explain_threads loancheck_judge loancheck_judge_threads loancheck_version " ] ||
  fail "libloancheck0: the library exports more or less than the API" "$exported"

# The development files, against the same version of the runtime.
section libloancheck-dev libdevel
depends libloancheck-dev "libloancheck0 \(= $version\)"
holds libloancheck-dev ./usr/include/loancheck.h "$libdir/libloancheck.so" "$libdir/libloancheck.a" \
  "$libdir/pkgconfig/loancheck.pc" "$libdir/cmake/loancheck/loancheck-config.cmake" \
  ./usr/share/doc/libloancheck-dev/examples/judge.c
# The library's man pages, as man finds them: loancheck(3), and the
# functions' names leading to it.
man3=$root/usr/share/man/man3
for page in loancheck loancheck_judge loancheck_explain loancheck_judge_threads loancheck_explain_threads; do
  holds libloancheck-dev ./usr/share/man/man3/$page.3.gz
  gzip -dc "$man3/$page.3.gz" | cmp -s - "$source/doc/$page.3" ||
    fail "the packaged $page(3) is not doc/$page.3 gzipped"
  name=$(MANWIDTH=80 man -M "$root/usr/share/man" 3 "$page" 2>&1 | sed -n '/^NAME$/,/^[A-Z]/{/^ /p}')
  [[ $name == *"$page"* ]] || fail "man 3 $page in the unpacked packages does not show loancheck(3)" "$name"
done

input='117 10 1 12\n118 10 1 12 250000 1600\n30 6.5\n0 0 0 0\n1 1 1 1\n'
expected=$'YES\nNO\nYES'
actual=$(printf '%b' "$input" | "$root/usr/bin/loancheck")
status=$?
[ "$status" -eq 0 ] && [ "$actual" = "$expected" ] ||
  fail "installed binary: status $status" "$(printf -- '--- input\n%b--- expected\n%s\n--- actual\n%s' "$input" "$expected" "$actual")"
# The program, the package and its changelog name one version.
said=$("$root/usr/bin/loancheck" --version)
[ "$said" = "loancheck $version" ] || fail "installed binary --version: expected loancheck $version" "$said"

# A C program built against the unpacked packages, as pkg-config finds
# them, gives the same verdicts and names the same version.
export PKG_CONFIG_PATH=$root/$libdir/pkgconfig
log=$(cc $(pkg-config --cflags loancheck) "$source/tests/consumer/judge.c" $(pkg-config --libs loancheck) \
  -o "$scratch/judge" 2>&1) || fail "a C program does not build against the packages" "$log"
actual=$(printf '117 10 1 12\n118 10 1 12\n250000 1600 30 6.5\n' | LD_LIBRARY_PATH=$root/$libdir "$scratch/judge")
[ "$actual" = "$expected" ] || fail "a C program on the packaged library" "$actual"
said=$(LD_LIBRARY_PATH=$root/$libdir "$scratch/judge" --version)
[ "loancheck $said" = "loancheck $version" ] || fail "the packaged library's version is '$said'"
# The packaged example builds as its comment says, and prints what it
# says.
example=$root/usr/share/doc/libloancheck-dev/examples/judge.c
log=$(cc "$example" $(pkg-config --cflags --libs loancheck) -o "$scratch/example" 2>&1) ||
  fail "the packaged example does not build against the packages" "$log"
log=$("$source/tests/c_example.sh" "$scratch/example" "$example" env LD_LIBRARY_PATH="$root/$libdir" 2>&1) ||
  fail "the packaged example on the packaged library" "$log"
# The Python module, imported from the unpacked package by Debian's
# python3, gives the same verdicts.
section python3-loancheck python
depends python3-loancheck python3-numpy
# The package, where Debian's python3 finds it: its Python files, the
# stubs among them, and the extension; no shlibs, which are a library's.
package=./usr/lib/python3/dist-packages/loancheck
holds python3-loancheck "$package/_loancheck\.cpython-[^/ ]*\.so"
for file in "$source"/python/loancheck/*; do
  holds python3-loancheck "$package/${file##*/}"
done
dpkg-deb -e "${deb[python3-loancheck]}" "$control/python"
[ ! -e "$control/python/shlibs" ] || fail "python3-loancheck has a shlibs file" "$(cat "$control/python/shlibs")"
actual=$(PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import loancheck
columns = loancheck.parse(b"117 10 1 12\n118 10 1 12\n250000 1600 30 6.5\n")
print("\n".join("YES" if yes else "NO" for yes in loancheck.judge(*columns)))' 2>&1)
[ "$actual" = "$expected" ] || fail "the packaged Python module" "$actual"

echo "packages build, pass lintian, unpack and run: $(cd "$scratch/out" && echo *.deb)"
