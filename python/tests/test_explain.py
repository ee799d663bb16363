"""loancheck.explain against the program's --balance --payoff columns,
read in the C library's meaning."""

import ctypes
import ctypes.util
import platform

import numpy as np
import pytest

import loancheck
from conftest import NEVER_PAID, make_records, program_explanations, read_independently, scaled

FIELDS = ("yes", "first_month_decided", "balance", "payoff_month")


@pytest.mark.parametrize("seed, max_years", [(5, 100), (6, 3000)])
def test_explanations_are_the_programs(seed, max_years):
    text = make_records(scaled(10000), seed, max_years)
    columns = read_independently(text)
    got = loancheck.explain(*columns)
    assert [a.dtype for a in got] == [np.bool_, np.bool_, np.int32, np.int32]
    expected = program_explanations(text)
    assert expected[1].any(), "no record decided in the first month"
    for name, ours, theirs in zip(FIELDS, got, expected):
        differ = np.flatnonzero(ours != theirs)
        assert differ.size == 0, (name, [
            (int(columns[0][i]), int(columns[1][i]), int(columns[2][i]),
             float(columns[3][i]).hex(), ours[i], theirs[i]) for i in differ[:10]])
    np.testing.assert_array_equal(got[0], loancheck.judge(*columns))


def test_never_paid_is_the_c_librarys():
    assert loancheck.NEVER_PAID == NEVER_PAID
    assert not hasattr(loancheck, "FIRST_MONTH_DECIDED")


@pytest.mark.parametrize("record, expected", [
    ((117, 10, 1, 12.0), (True, False, -1, 12)),
    ((118, 10, 1, 12.0), (False, False, 1, NEVER_PAID)),
    # The first month decided: no month ran.
    ((0, 0, 1, 12.0), (False, True, 0, NEVER_PAID)),
    ((1000, 1, 1, 100.0), (False, True, 0, NEVER_PAID)),
    # Paid before any month.
    ((-5, 10, 0, 5.0), (True, False, -5, 0)),
    ((250000, 1600, 30, 6.5), (True, False, -22454, 347)),
    # Paid off in month 72 of 360, yet the balance laps the 32-bit range.
    ((300000000, 5000000, 30, 6.0), (False, False, 2142483648, 72)),
])
def test_hand_checked_records(record, expected):
    got = loancheck.explain(*[[field] for field in record])
    assert tuple(a[0].item() for a in got) == expected


def test_refusals_are_those_of_judge():
    with pytest.raises(ValueError):
        loancheck.explain([1, 2], [1], [1], [1.0])
    with pytest.raises(OverflowError):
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
    [2**25 + 1],
])
def test_rates_rounded_to_nearest_in_any_mode(rounding_upward, rate):
    got = loancheck.explain([50000], [1398101500], [1], rate)
    expected = program_explanations(b"50000 1398101500 1 33554433\n")
    assert tuple(a[0].item() for a in got) == tuple(a[0].item() for a in expected)
