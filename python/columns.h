// Array-likes from Python (lists, NumPy arrays, pandas Series) as the
// contiguous NumPy columns a record's fields are judged from. Nothing is
// cut or wrapped on the way: a value that does not fit is an error.
#pragma once

#include <cstdint>
#include <pybind11/numpy.h>

namespace py = pybind11;

// Integers of any NumPy or Python integer type; OverflowError for one
// outside the 32-bit range, TypeError for anything but integers.
py::array_t<std::int32_t> int32_column(py::handle values, const char *name);

// Real numbers as binary32, each rounded once to nearest whatever the
// caller's rounding mode: integers, doubles, long doubles and Python
// floats; halves and binary32 as they are.
py::array_t<float> binary32_column(py::handle values, const char *name);
