"""loancheck.explain against the program's --balance --payoff columns."""

import subprocess

import numpy as np
import pytest

import loancheck
from conftest import _tool, make_records, read_independently, scaled


def program_columns(text):
    """The program's three columns for text: verdicts, balances and payoff
    months, with the module's marks where the program prints '-'."""
    done = subprocess.run([_tool("LOANCHECK_PROGRAM"), "--balance", "--payoff"], input=text,
                          capture_output=True, check=True)
    yes, balance, payoff = [], [], []
    for line in done.stdout.decode().splitlines():
        verdict, owed, month = line.split(" ")
        yes.append(verdict == "YES")
        balance.append(0 if owed == "-" else int(owed))
        if owed == "-":
            payoff.append(loancheck.FIRST_MONTH_DECIDED)
        else:
            payoff.append(loancheck.NEVER_PAID if month == "-" else int(month))
    return np.array(yes), np.array(balance, dtype=np.int32), np.array(payoff, dtype=np.int32)


@pytest.mark.parametrize("seed, max_years", [(5, 100), (6, 3000)])
def test_columns_are_the_programs(seed, max_years):
    text = make_records(scaled(10000), seed, max_years)
    columns = read_independently(text)
    got = loancheck.explain(*columns)
    assert [a.dtype for a in got] == [np.bool_, np.int32, np.int32]
    expected = program_columns(text)
    for name, ours, theirs in zip(("verdict", "balance", "payoff"), got, expected):
        differ = np.flatnonzero(ours != theirs)
        assert differ.size == 0, (name, [
            (int(columns[0][i]), int(columns[1][i]), int(columns[2][i]),
             float(columns[3][i]).hex(), ours[i], theirs[i]) for i in differ[:10]])
    np.testing.assert_array_equal(got[0], loancheck.judge(*columns))


@pytest.mark.parametrize("record, expected", [
    ((117, 10, 1, 12.0), (True, -1, 12)),
    ((118, 10, 1, 12.0), (False, 1, loancheck.NEVER_PAID)),
    ((0, 0, 1, 12.0), (False, 0, loancheck.FIRST_MONTH_DECIDED)),
    ((-5, 10, 0, 5.0), (True, -5, 0)),
    ((250000, 1600, 30, 6.5), (True, -22454, 347)),
    # Paid off in month 72 of 360, yet the balance laps the 32-bit range.
    ((300000000, 5000000, 30, 6.0), (False, 2142483648, 72)),
])
def test_hand_checked_records(record, expected):
    yes, balance, payoff = loancheck.explain(*[[field] for field in record])
    assert (bool(yes[0]), int(balance[0]), int(payoff[0])) == expected


def test_refusals_are_those_of_judge():
    with pytest.raises(ValueError):
        loancheck.explain([1, 2], [1], [1], [1.0])
    with pytest.raises(OverflowError):
        loancheck.explain([2**31], [1], [1], [1.0])
