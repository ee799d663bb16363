# Debian's python3, for which Debian's pybind11 and NumPy are built and
# where python3-loancheck installs, not whichever python3 is first on PATH.
if(NOT DEFINED Python3_EXECUTABLE)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
