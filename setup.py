"""The package loancheck for pip: built by the project's own CMake build,
the extension and the package's files as the target loancheck_python lays
them out, for the Python that runs this.

Setuptools' working files go to build/python in the source tree, or to
$LOANCHECK_PYTHON_BUILD_DIR, so that nothing lands beside the sources."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent
WORK = Path(os.environ.get("LOANCHECK_PYTHON_BUILD_DIR") or SOURCE / "build" / "python").resolve()


def project_version():
    """The version of CMakeLists.txt's project(): the version's one home."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(loancheck\s+VERSION\s+([0-9.]+)", text).group(1)


def configure_options():
    """The module alone, without the tests, for this interpreter."""
    options = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DLOANCHECK_PYTHON=ON",
               f"-DPython3_EXECUTABLE={sys.executable}"]
    # pybind11 from pip carries its CMake package; Debian's pybind11-dev
    # puts it where CMake finds it unaided.
    try:
        import pybind11
    except ImportError:
        return options
    return options + [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


class CMakeBuild(build_ext):
    """Builds the target loancheck_python and copies the package it makes,
    extension and Python files alike, to where setuptools gathers the
    wheel."""

    def build_extension(self, ext):
        tree = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tree), *configure_options()],
                       check=True)
        build = ["cmake", "--build", str(tree), "--target", "loancheck_python"]
        # CMake takes CMAKE_BUILD_PARALLEL_LEVEL from the environment.
        if self.parallel or "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(self.parallel or len(os.sched_getaffinity(0)))]
        subprocess.run(build, check=True)
        package = Path(self.get_ext_fullpath(ext.name)).parent
        shutil.copytree(tree / "python" / "module" / "loancheck", package, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("__pycache__"))


WORK.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    # The package's files come with the extension, from the CMake build.
    packages=[],
    ext_modules=[Extension("loancheck._loancheck", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(WORK)}, "egg_info": {"egg_base": str(WORK)}},
)
