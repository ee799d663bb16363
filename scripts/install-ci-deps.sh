#!/usr/bin/env bash
# Installs what CI builds beyond scripts/install-deps.sh: the fuzz targets
# and the aarch64 cross build. Safe to run again.
set -euo pipefail

missing=()
# The fuzz targets: clang and its libFuzzer and sanitizer runtimes.
command -v clang++ >/dev/null || missing+=(clang)
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
  missing+=(libclang-rt-14-dev)
# The aarch64 cross build: compiler, GoogleTest sources to build for the
# target, and qemu to run it.
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)

source "$(dirname "$0")/install-missing.sh"
install_missing install-ci-deps "${missing[@]}"
