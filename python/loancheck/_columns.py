"""The four columns of loan records from whatever the caller holds them in
(scalars, sequences, NumPy and masked arrays, pandas Series and DataFrames),
checked, converted and broadcast as NumPy broadcasts, with every refusal
naming the column and the row.

The extension converts and checks each column in one pass and says where
the first value it refuses lies; this module turns that place into the
row's name (its index label for pandas) and keeps the shape and the index
the answers go back in. NumPy is imported here only when a call needs it,
and pandas never: its objects are known by the module already loaded."""

import sys
from collections.abc import Iterator, Mapping, Set

from . import _loancheck

NAMES = ("principal", "payment", "years", "annual_rate")
ACCEPTED = "a number, a list or tuple of numbers, a NumPy array or a pandas Series"


class Records:
    """Four flat, contiguous checked columns of one length, with the shape
    the answers take and the pandas index they carry (None for NumPy
    answers)."""

    def __init__(self, columns, shape, index, checks):
        self.columns = columns
        self.shape = shape
        self.index = index
        self._checks = checks

    def answered(self, answers):
        """The extension's answers, or, where it found a value it was left
        to check that does not fit, the refusal of the first such value,
        found by checking each column whole."""
        if answers is None:
            for check in self._checks:
                check()
            raise AssertionError("a value did not fit, yet every column checks")
        return answers


def _pandas_type(value, name):
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(value, getattr(pandas, name))


def gather(principal, payment, years, annual_rate):
    """The records of a DataFrame given alone, or of four columns."""
    if _pandas_type(principal, "DataFrame"):
        if payment is not None or years is not None or annual_rate is not None:
            raise TypeError("give a DataFrame alone, or four columns")
        return _from_frame(principal)
    return _from_columns(list(zip(NAMES, (principal, payment, years, annual_rate))))


def _from_frame(frame):
    rate = [name for name in ("annual_rate", "rate") if name in frame.columns]
    if len(rate) > 1:
        raise ValueError("the DataFrame has both an annual_rate and a rate column: "
                         "keep the one to judge")
    names = NAMES[:3] + (rate[0] if rate else "annual_rate",)
    absent = [name for name in names if name not in frame.columns]
    if absent:
        raise ValueError(f"the DataFrame has no column {', '.join(absent)}: it needs "
                         "principal, payment, years and annual_rate (or rate)")
    return _from_columns([(name, frame[name]) for name in names])


def _from_columns(named):
    import numpy

    index = _common_index(named)
    arrays, checks = [], []
    for i, (name, value) in enumerate(named):
        array, check = _checked(name, value, integer=i < 3)
        arrays.append(array)
        checks.append(check)
    try:
        shape = numpy.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{name} {a.shape}" for (name, _), a in zip(named, arrays))
        raise ValueError(f"the columns cannot be broadcast to one shape: {shapes}") from None
    if index is not None and shape != (len(index),):
        raise ValueError(f"the columns broadcast to shape {shape}, not to the Series' "
                         f"length {len(index)}")
    columns = [numpy.ascontiguousarray(numpy.broadcast_to(a, shape)).reshape(-1)
               for a in arrays]
    return Records(columns, shape, index, checks)


def _common_index(named):
    """The index of the Series among the columns, which must all have one
    and the same: they are never paired by position."""
    series = [(name, value) for name, value in named if _pandas_type(value, "Series")]
    if not series:
        return None
    first_name, first = series[0]
    for name, value in series[1:]:
        if not (value.index is first.index or value.index.equals(first.index)):
            raise ValueError(f"{first_name} and {name} are Series with different indexes; "
                             "align them first (e.g. with DataFrame.align): Series are "
                             "never paired by position")
    return first.index


def _checked(name, value, integer):
    """One column as an array of its own shape, every value checked or left
    to be checked as it is judged: int32, int64 or float64 for an integer
    column, float32 or float64 for rates, which the extension narrows as it
    reads them; and the check of the whole column, that names the first
    value refused."""
    import numpy

    if value is None or isinstance(value, (Iterator, Mapping, Set)):
        raise TypeError(f"{name}: {_kind(value)} is not a column; give {ACCEPTED}")
    index = None
    if _pandas_type(value, "Series"):
        index = value.index
        array = _series_values(name, value)
    elif isinstance(value, numpy.ma.MaskedArray):
        _refuse_masked(name, numpy.ma.getmaskarray(value), None)
        array = numpy.ma.getdata(value)
    elif isinstance(value, numpy.ndarray):
        array = value
    elif isinstance(value, (list, tuple)):
        # Element by element, so that no bool, None or string is turned
        # into a number by NumPy's guess at one type for them all.
        array = numpy.array(value, dtype=object)
    else:
        array = numpy.asarray(value)
    convert = _loancheck.checked_integers if integer else _loancheck.checked_rates

    def checked(deferred):
        try:
            return convert(array, _missing_values(), deferred)
        except (ValueError, OverflowError, TypeError) as error:
            if not hasattr(error, "reason"):
                raise
            where = "" if error.position is None else _row(error.position, array.shape, index)
            raise type(error)(f"{name}{where}: {error.reason}") from None

    # int64 and float64 are checked as they are judged, and whole only
    # when that finds a value that does not fit.
    return checked(True).reshape(array.shape), lambda: checked(False)


def _kind(value):
    if value is None:
        return "None"
    if isinstance(value, Iterator):
        return f"an iterator ({type(value).__name__})"
    return f"a {type(value).__name__}"


def _series_values(name, series):
    """The values of a Series as NumPy holds them; for pandas' nullable
    types, a missing value is refused by the mask without a copy to
    objects."""
    dtype = series.dtype
    numpy_dtype = getattr(dtype, "numpy_dtype", None)
    if numpy_dtype is None or not hasattr(series.array, "isna"):
        return series.to_numpy()
    _refuse_masked(name, series.isna().to_numpy(), series.index)
    return series.to_numpy(dtype=numpy_dtype)


def _refuse_masked(name, mask, index):
    if mask.any():
        position = int(mask.argmax())
        raise ValueError(f"{name}{_row(position, mask.shape, index)}: missing value")


def _row(position, shape, index):
    """The row at a position in C order: the index label for pandas, the
    position otherwise, none for a scalar."""
    if index is not None:
        return f"[{index[position]!r}]"
    if len(shape) == 0:
        return ""
    import numpy

    return "[" + ", ".join(str(int(i)) for i in numpy.unravel_index(position, shape)) + "]"


def _missing_values():
    """The missing-value singletons beyond None and NaN: pandas' NA and
    NaT, where pandas is loaded (else no value can be one)."""
    pandas = sys.modules.get("pandas")
    return (pandas.NA, pandas.NaT) if pandas is not None else ()
