// NumPy arrays of whatever the caller holds (integers, floats, Python
// objects) as the contiguous int32 and binary32 columns a record's fields
// are judged from, every value checked in one pass. Nothing is cut, wrapped
// or guessed: the first value that cannot be a field is refused with a
// Python exception whose `reason` says why and whose `position` is its
// place in the array in C order (None when the whole array is of a wrong
// type), so that the package can name the column and the row.
#pragma once

#include <cstdint>
#include <pybind11/numpy.h>

namespace py = pybind11;

// Integers of any type, and whole floats (what a column with a gap becomes
// in pandas): the values in C order. ValueError for a missing value (NaN,
// None or one of `missing`, the caller's other missing-value singletons)
// or a fraction, OverflowError outside the 32-bit range, TypeError for a
// bool, a string or anything else.
py::array_t<std::int32_t> int32_column(const py::array &values, const py::tuple &missing);

// Real numbers as binary32, each rounded once to nearest whatever the
// caller's rounding mode: integers, doubles, long doubles and Python
// numbers; halves and binary32 as they are. A binary32 not-a-number is
// the program's own reading of "nan" and is judged; in any other type it
// is a missing value. Refused as int32_column refuses, bar the range.
py::array_t<float> binary32_column(const py::array &values, const py::tuple &missing);
