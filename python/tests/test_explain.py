"""loancheck.explain against the program's --balance --payoff columns:
<NA> or masked where the program prints "-"."""

import ctypes
import ctypes.util
import platform

import numpy as np
import pandas as pd
import pytest

import loancheck
from conftest import NEVER_PAID, make_records, program_answers, read_independently, scaled

FIELDS = ("paid_off", "balance", "payoff_month", "decided_in_first_month")


def frame_of(columns, index=None):
    return pd.DataFrame(dict(zip(["principal", "payment", "years", "annual_rate"], columns)),
                        index=index)


@pytest.mark.parametrize("seed, max_years", [(5, 100), (6, 3000)])
def test_explanations_are_the_programs(seed, max_years):
    """pandas in: the program's answers, <NA> where it prints "-", under the
    frame's own index; NumPy in: the same values, masked where pandas
    shows <NA>."""
    text = make_records(scaled(10000), seed, max_years)
    columns = read_independently(text)
    index = pd.Index(np.arange(len(columns[0])) * 3 + 7, name="loan")
    expected = program_answers(text, index)
    assert expected.decided_in_first_month.any(), "no record decided in the first month"
    never = expected.payoff_month.isna() & ~expected.decided_in_first_month
    assert never.any(), "no record left unpaid"
    got = loancheck.explain(frame_of(columns, index))
    pd.testing.assert_frame_equal(got, expected)

    explained = loancheck.explain(*columns)
    assert type(explained) is loancheck.Explanation and explained._fields == FIELDS
    for name, field in zip(FIELDS, explained):
        wanted = expected[name]
        np.testing.assert_array_equal(np.ma.getmaskarray(field), wanted.isna().to_numpy(), name)
        np.testing.assert_array_equal(np.ma.compressed(field), wanted.dropna().to_numpy(),
                                      name)
    assert [np.asarray(f).dtype for f in explained] == [np.bool_, np.int32, np.int32, np.bool_]
    np.testing.assert_array_equal(explained.paid_off, loancheck.judge(*columns))


def test_never_paid_is_the_c_librarys():
    assert loancheck.NEVER_PAID == NEVER_PAID
    assert not hasattr(loancheck, "FIRST_MONTH_DECIDED")


@pytest.mark.parametrize("record, expected", [
    ((117, 10, 1, 12.0), (True, -1, 12, False)),
    ((118, 10, 1, 12.0), (False, 1, None, False)),
    # The first month decided: no month ran.
    ((0, 0, 1, 12.0), (False, None, None, True)),
    ((1000, 1, 1, 100.0), (False, None, None, True)),
    # Paid before any month.
    ((-5, 10, 0, 5.0), (True, -5, 0, False)),
    ((250000, 1600, 30, 6.5), (True, -22454, 347, False)),
    # Paid off in month 72 of 360, yet the balance laps the 32-bit range.
    ((300000000, 5000000, 30, 6.0), (False, 2142483648, 72, False)),
])
def test_hand_checked_records(record, expected):
    """Scalars in, an Explanation of Python scalars out, None where the
    program prints "-"."""
    got = loancheck.explain(*record)
    assert got == expected
    assert [type(v) for v in got] == [type(v) for v in expected]
    listed = loancheck.explain(*[[field] for field in record])
    assert tuple(np.ma.getdata(f)[0] if not np.ma.getmaskarray(f)[0] else None
                 for f in listed) == expected


def test_refusals_are_those_of_judge():
    with pytest.raises(ValueError, match="cannot be broadcast"):
        loancheck.explain([1, 2], [1, 2, 3], [1], [1.0])
    with pytest.raises(OverflowError, match=r"^principal\[0\]: 2147483648 is outside"):
        loancheck.explain([2**31], [1], [1], [1.0])


@pytest.fixture
def rounding_upward():
    """The caller's rounding mode set upward for the test, then put back."""
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    before = libm.fegetround()
    fe_upward = 0x800  # x86-64's FE_UPWARD
    assert libm.fesetround(fe_upward) == 0
    yield
    libm.fesetround(before)


# 2^25 + 1 lies halfway between two binary32 values: to nearest it is
# 2^25, upward 2^25 + 2, and the record's verdict hangs on which.
@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"), reason="x86-64's modes")
@pytest.mark.parametrize("rate", [
    np.array([2**25 + 1], dtype=np.int64),
    np.array([2**25 + 1], dtype=np.uint64),
    np.array([2**25 + 1], dtype=np.longdouble),
    np.array([2**25 + 1], dtype=np.float64),
    [2**25 + 1],
    [float(2**25 + 1)],
])
def test_rates_rounded_to_nearest_in_any_mode(rounding_upward, rate):
    got = loancheck.explain(pd.Series([50000]), 1398101500, 1, rate)
    expected = program_answers(b"50000 1398101500 1 33554433\n")
    pd.testing.assert_frame_equal(got, expected)
