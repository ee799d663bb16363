"""Prints where the Python running this imports packages installed under
the prefix given: the platform site directory that its sysconfig scheme
names for that prefix, relative to the prefix where it lies within it.

Run by python/CMakeLists.txt at configure time, with the target
interpreter, for CMAKE_INSTALL_PREFIX."""

import os
import sys
import sysconfig


def site_directory(prefix):
    scheme = sysconfig.get_default_scheme()
    if scheme == "posix_local":
        # Debian's python3: its own packages in /usr go to deb_system's
        # /usr/lib/python3/dist-packages; posix_local writes the "local"
        # into its paths, so it names /usr/local's from the base /usr. Any
        # other prefix, where Debian's python3 never looks, gets the usual
        # layout.
        system = {"base": "/usr", "platbase": "/usr"}
        if prefix == "/usr":
            return sysconfig.get_path("platlib", "deb_system", vars=system)
        if prefix == "/usr/local":
            return sysconfig.get_path("platlib", scheme, vars=system)
        scheme = "posix_prefix"
    return sysconfig.get_path("platlib", scheme, vars={"base": prefix, "platbase": prefix})


def main():
    prefix = os.path.normpath(sys.argv[1])
    directory = site_directory(prefix)
    if os.path.commonpath([prefix, directory]) == prefix:
        directory = os.path.relpath(directory, prefix)
    print(directory)


if __name__ == "__main__":
    main()
