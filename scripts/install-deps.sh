#!/usr/bin/env bash
# Installs what building, testing and benchmarking need and a fresh
# machine may lack; scripts/install-ci-deps.sh adds what only CI's extra
# builds need. Safe to run again.
set -euo pipefail

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v g++ >/dev/null || missing+=(g++)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
command -v hyperfine >/dev/null || missing+=(hyperfine)
# Peak memory for bench/compare.sh and the hostile-input test comes from
# GNU time, not the shell keyword; openssl makes that test's noise.
[ -x /usr/bin/time ] || missing+=(time)
command -v openssl >/dev/null || missing+=(openssl)
command -v parallel >/dev/null || missing+=(parallel)
# The many-machine recipe's test runs an sshd of its own, not the system's
# service, and GNU parallel ships the program to the hosts with rsync.
[ -x /usr/sbin/sshd ] || missing+=(openssh-server)
command -v ssh >/dev/null || missing+=(openssh-client)
command -v rsync >/dev/null || missing+=(rsync)
command -v man >/dev/null || missing+=(man-db)
# The .deb: CPack finds shared-library dependencies with dpkg-shlibdeps and
# file; the package test checks the result with lintian.
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v file >/dev/null || missing+=(file)
command -v lintian >/dev/null || missing+=(lintian)
# Programs built against the installed library find it with pkg-config.
command -v pkg-config >/dev/null || missing+=(pkg-config)
# The Python module: pybind11, NumPy and the headers for Debian's python3,
# pytest for its tests and pandas for the README's example among them.
[ -e /usr/lib/cmake/pybind11/pybind11Config.cmake ] || missing+=(pybind11-dev)
[ -x /usr/bin/python3-config ] || missing+=(python3-dev)
/usr/bin/python3 -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || missing+=(python3-pytest)
/usr/bin/python3 -c 'import pandas' 2>/dev/null || missing+=(python3-pandas)
# pip install . of the package, offline into a venv (tests/python_install.sh):
# venv's ensurepip, and setuptools and wheel for the build, from Debian.
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null || missing+=(python3-venv)
/usr/bin/python3 -c 'import setuptools' 2>/dev/null || missing+=(python3-setuptools)
/usr/bin/python3 -c 'import wheel' 2>/dev/null || missing+=(python3-wheel)
/usr/bin/python3 -m pip --version >/dev/null 2>&1 || missing+=(python3-pip)
# Dask and its distributed scheduler, for the test that judges CSV shards on
# worker processes.
/usr/bin/python3 -c 'import dask.dataframe' 2>/dev/null || missing+=(python3-dask)
/usr/bin/python3 -c 'import distributed' 2>/dev/null || missing+=(python3-distributed)

source "$(dirname "$0")/install-missing.sh"
install_missing install-deps "${missing[@]}"
