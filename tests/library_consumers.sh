#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds programs against
# what was installed, the ways a user would: a C program with pkg-config,
# linked to the shared library and, fully static, to the static one; C and
# C++ programs with find_package(loancheck), shared and static. Each must
# give the program's verdicts on the same generated records, and name the
# program's version. The shared library must export the API alone.
# Usage: library_consumers.sh SOURCE BUILD LOANCHECK MAKE_RECORDS
set -u
source=$1 build=$2 loancheck=$3 make_records=$4
for tool in cmake cc c++ pkg-config nm readelf objdump; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

. "$(dirname "$0")/support/scratch_and_fail.sh"

prefix=$scratch/prefix
log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install failed" "$log"
# The libraries go where GNUInstallDirs puts them: lib, or lib/ARCH.
libdir=$(dirname "$(find "$prefix" -name libloancheck.so.0 -print -quit)")
[ -d "$libdir" ] || fail "no libloancheck.so.0 installed" "$(cd "$prefix" && find .)"
for path in "$prefix/include/loancheck.h" "$libdir/libloancheck.so" "$libdir/libloancheck.a" \
  "$libdir/pkgconfig/loancheck.pc" "$libdir/cmake/loancheck/loancheck-config.cmake"; do
  [ -e "$path" ] || fail "${path#"$prefix"/} not installed" "$(cd "$prefix" && find .)"
done

exported=$(nm -D --defined-only "$libdir/libloancheck.so.0" | awk '{ print $3 }' | sort | tr '\n' ' ')
[ "$exported" = "loancheck_explain loancheck_explain_threads loancheck_judge loancheck_judge_threads loancheck_version " ] ||
  fail "libloancheck.so.0 exports more or less than the API" "$exported"
soname=$(readelf -d "$libdir/libloancheck.so.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libloancheck.so.0 ] || fail "SONAME is '$soname', not libloancheck.so.0"

# Machine code alone in the static library: another compiler's -flto
# cannot read this one's intermediate form.
! objdump -h "$libdir/libloancheck.a" | grep -q '\.gnu\.lto_' ||
  fail "libloancheck.a carries link-time optimisation sections"

# Records of every kind near the roundings that decide verdicts.
"$make_records" 500 24 40 >"$scratch/records.txt" || fail "make_records failed"
"$loancheck" <"$scratch/records.txt" >"$scratch/expected.txt" || fail "loancheck failed"
version=$("$loancheck" --version)

# check NAME PROGRAM [ENVIRONMENT...]: the program's verdicts and version.
check() {
  local name=$1 program=$2
  shift 2
  env "$@" "$program" <"$scratch/records.txt" >"$scratch/$name.txt" || fail "$name failed to run"
  cmp -s "$scratch/expected.txt" "$scratch/$name.txt" ||
    fail "$name: verdicts differ from loancheck's" "$(diff "$scratch/expected.txt" "$scratch/$name.txt" | head)"
  local said
  said=$(env "$@" "$program" --version)
  [ "loancheck $said" = "$version" ] || fail "$name: version '$said', loancheck says '$version'"
}
# linked NAME PROGRAM yes|no: whether it loads libloancheck.so.0.
linked() {
  local needs=no
  readelf -d "$2" | grep -q 'Shared library: \[libloancheck.so.0\]' && needs=yes
  [ "$needs" = "$3" ] || fail "$1: needs libloancheck.so.0: $needs, expected $3"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
cflags=$(pkg-config --cflags loancheck) && libs=$(pkg-config --libs loancheck) &&
  static_libs=$(pkg-config --static --libs loancheck) || fail "pkg-config does not find loancheck"
log=$(cc -std=c11 -Wall -Wextra -Werror $cflags "$source/tests/consumer/judge.c" $libs \
  -o "$scratch/pkg_config_shared" 2>&1) || fail "the C program does not build with pkg-config" "$log"
linked pkg_config_shared "$scratch/pkg_config_shared" yes
check pkg_config_shared "$scratch/pkg_config_shared" LD_LIBRARY_PATH="$libdir"
log=$(cc -std=c11 -static $cflags "$source/tests/consumer/judge.c" $static_libs \
  -o "$scratch/pkg_config_static" 2>&1) ||
  fail "the C program does not link statically with pkg-config --static" "$log"
linked pkg_config_static "$scratch/pkg_config_static" no
check pkg_config_static "$scratch/pkg_config_static"

for static in OFF ON; do
  tree=$scratch/cmake_$static
  log=$(cmake -S "$source/tests/consumer" -B "$tree" -DCMAKE_PREFIX_PATH="$prefix" \
    -DLOANCHECK_USE_STATIC=$static 2>&1 && cmake --build "$tree" -j2 2>&1) ||
    fail "find_package(loancheck) project, LOANCHECK_USE_STATIC=$static, does not build" "$log"
  for program in judge_c judge_cpp; do
    linked "$program, static $static" "$tree/$program" "$([ $static = ON ] && echo no || echo yes)"
    check "$program, static $static" "$tree/$program"
  done
done
echo "installed tree: headers, libraries, pkg-config and CMake packages give loancheck's verdicts"
