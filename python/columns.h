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
// in pandas), checked: int32, int64 and float64 arrays as they are, read
// where they lie by integer_column (column_verdicts.h), every other type
// as int32, in C order. Where `deferred`, int64 and float64 arrays are left
// to be checked as they are judged, in the same pass, and only when that
// finds a value that does not fit are they checked here, to name it. ValueError for a missing value
// (NaN, None or one of `missing`, the caller's other missing-value singletons) or a fraction,
// OverflowError outside the 32-bit range, TypeError for a bool, a string or anything else.
py::array checked_integers(const py::array &values, const py::tuple &missing, bool deferred);

// Real numbers as rates, checked: binary32 and float64 arrays as they are,
// the float64 ones rounded as they are read (rate_column), every other
// type rounded here, once, to the nearest binary32, whatever the caller's
// rounding mode, in C order. A binary32 not-a-number is the program's own
// reading of "nan" and is judged; in any other type it is a missing value.
// Refused as checked_integers refuses, bar the range; float64 deferred as
// it defers.
py::array checked_rates(const py::array &values, const py::tuple &missing, bool deferred);
