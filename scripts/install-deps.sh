#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need and a fresh
# machine may lack. Safe to run again.
set -euo pipefail

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
command -v hyperfine >/dev/null || missing+=(hyperfine)
# bench/compare.sh reads peak memory from GNU time, not the shell keyword.
[ -x /usr/bin/time ] || missing+=(time)
command -v parallel >/dev/null || missing+=(parallel)
command -v man >/dev/null || missing+=(man-db)
# The .deb: CPack finds shared-library dependencies with these two.
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v file >/dev/null || missing+=(file)
# The aarch64 cross build: compiler, GoogleTest sources, and qemu to run it.
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
# The fuzz targets: clang and its libFuzzer and sanitizer runtimes.
command -v clang++ >/dev/null || missing+=(clang)
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
  missing+=(libclang-rt-14-dev)
# The hostile-input test: peak memory, and reproducible noise.
[ -x /usr/bin/time ] || missing+=(time)
command -v openssl >/dev/null || missing+=(openssl)

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
