"""loancheck.judge against the program, on columns of every kind Python
code holds them in."""

import contextlib
import ctypes
import platform
import re
import sys
import threading

import numpy as np
import pandas as pd
import pytest

import loancheck
from conftest import make_records, program_version, read_independently, run_program, scaled


@pytest.fixture(scope="module")
def generated():
    """Columns read independently from generated text, and the program's
    verdicts for that text."""
    text = make_records(scaled(20000), 4, 100)
    return read_independently(text), run_program(text)[0]


def test_verdicts_are_the_programs(generated):
    columns, verdicts = generated
    yes = loancheck.judge(*columns)
    assert yes.dtype == np.bool_
    differ = np.flatnonzero(yes != verdicts)
    assert differ.size == 0, [
        (int(columns[0][i]), int(columns[1][i]), int(columns[2][i]), float(columns[3][i]).hex())
        for i in differ[:10]]


@pytest.mark.parametrize("record, yes", [
    ((1000, 100, 1, 0.0), True),        # twelve payments cover the principal
    ((1000, 83, 1, 0.0), False),        # twelve of them leave 4
    ((1000, 1, 1, 100.0), False),       # the first month's interest is beyond the payment
    ((0, 0, 0, 0.0), False),            # judged like any record: no interest is a payment of 0
    ((1000, 10, -1, 5.0), False),       # no months, the principal owed
])
def test_hand_computed_records(record, yes):
    assert loancheck.judge(*[[field] for field in record]).tolist() == [yes]


INTEGER_FORMS = {
    "list": lambda c: c.tolist(),
    "tuple": lambda c: tuple(c.tolist()),
    "int64": lambda c: c.astype(np.int64),
    "uint32": lambda c: c.astype(np.uint32),
    "strided int32": lambda c: np.repeat(c, 2)[::2],
    "object": lambda c: np.array(c.tolist(), dtype=object),
    "pandas Series": pd.Series,
    "pandas nullable Int64": lambda c: pd.Series(c, dtype="Int64"),
}

RATE_FORMS = {
    "list of floats": lambda c: c.tolist(),
    "float64": lambda c: c.astype(np.float64),
    "pandas Series": pd.Series,
    "pandas float64 Series": lambda c: pd.Series(c.astype(np.float64)),
}


@pytest.mark.parametrize("form", INTEGER_FORMS)
def test_integer_columns_of_any_form(generated, form):
    # Every form holds these, unsigned integers included.
    columns = [np.abs(c.astype(np.int64)).clip(max=2**31 - 1).astype(np.int32)
               for c in generated[0][:3]] + [generated[0][3]]
    expected = loancheck.judge(*columns)
    converted = [INTEGER_FORMS[form](c) for c in columns[:3]] + [columns[3]]
    np.testing.assert_array_equal(loancheck.judge(*converted), expected)


@pytest.mark.parametrize("form", RATE_FORMS)
def test_rate_columns_of_any_form(generated, form):
    # Not-a-number is a missing value in every type but binary32.
    columns, verdicts = generated
    known = ~np.isnan(columns[3])
    assert not known.all(), "no rate is not-a-number"
    rates = RATE_FORMS[form](columns[3][known])
    np.testing.assert_array_equal(loancheck.judge(*[c[known] for c in columns[:3]], rates),
                                  verdicts[known])


@pytest.mark.parametrize("short", range(4))
def test_lengths_that_do_not_broadcast_are_refused(short):
    columns = [[1, 2, 3], [1, 2, 3], [1, 2, 3], [1.0, 2.0, 3.0]]
    columns[short] = columns[short][:2]
    with pytest.raises(ValueError, match="cannot be broadcast to one shape"):
        loancheck.judge(*columns)


@pytest.mark.parametrize("column, values", [
    (0, [2**31]),
    (1, [-2**31 - 1]),
    (2, [0, 2**64]),                                  # beyond 64 bits too
    (0, np.array([2**32 + 5], dtype=np.int64)),       # would wrap to 5
    (1, np.array([2**31], dtype=np.uint32)),
    (2, np.array([2**63], dtype=np.uint64)),
    (0, pd.Series([1, -2**40])),
])
def test_integers_beyond_32_bits_are_refused(column, values):
    columns = [[1] * len(values) for _ in range(3)] + [[1.0] * len(values)]
    columns[column] = values
    name = ("principal", "payment", "years")[column]
    with pytest.raises(OverflowError, match=rf"^{name}\[\d\]: -?\d+ is outside the 32-bit range$"):
        loancheck.judge(*columns)


def test_32_bit_extremes_are_the_programs():
    text = b"2147483647 -2147483648 2147483647 1\n-2147483648 2147483647 -2147483648 1\n"
    columns = [[2**31 - 1, -2**31], [-2**31, 2**31 - 1], [2**31 - 1, -2**31], [1.0, 1.0]]
    np.testing.assert_array_equal(loancheck.judge(*columns), run_program(text)[0])


def test_empty_columns():
    assert loancheck.judge([], [], [], []).tolist() == []


# Floating-point states a caller may leave, as (x87 rounding, x87 precision,
# SSE bits set): a rounding mode goes to both units, in their own bits.
CALLER_STATES = {
    "as Python sets it": (0x000, 0x300, 0),
    "rounding upward": (0x800, 0x300, 0),
    "rounding downward": (0x400, 0x300, 0),
    "rounding toward zero": (0xC00, 0x300, 0),
    "x87 at 53 bits": (0x000, 0x200, 0),
    "subnormals flushed to zero": (0x000, 0x300, 0x8040),
}
x86_64_only = pytest.mark.skipif(platform.machine() != "x86_64",
                                 reason="the state is set by its x86-64 bits")
_libc = ctypes.CDLL(None)


@contextlib.contextmanager
def caller_state(name):
    """The caller's floating-point state set as named, through glibc's x86-64
    fenv_t: the x87 control word first, the SSE control and status register
    last."""
    rounding, precision, sse = CALLER_STATES[name]
    saved = (ctypes.c_ubyte * 32)()
    assert _libc.fegetenv(saved) == 0
    env = (ctypes.c_ubyte * 32).from_buffer_copy(saved)
    control = int.from_bytes(bytes(env[0:2]), "little") & ~0xF00 | rounding | precision
    mxcsr = int.from_bytes(bytes(env[28:32]), "little") & ~0x6000 | rounding << 3 | sse
    env[0:2] = control.to_bytes(2, "little")
    env[28:32] = mxcsr.to_bytes(4, "little")
    assert _libc.fesetenv(env) == 0
    try:
        yield
    finally:
        _libc.fesetenv(saved)


@x86_64_only
@pytest.mark.parametrize("state", CALLER_STATES)
def test_verdicts_whatever_state_the_caller_left(generated, state):
    columns, verdicts = generated
    with caller_state(state):
        yes = loancheck.judge(*columns)
    np.testing.assert_array_equal(yes, verdicts)


@x86_64_only
@pytest.mark.parametrize("state", CALLER_STATES)
def test_doubles_round_to_the_nearest_binary32(state):
    """Where the verdict changes between two neighbouring binary32 rates, a
    double just either side of their midpoint takes the nearer one's verdict,
    and the midpoint the even one's, whatever rounding the caller set."""
    start = np.float32(12.0).view(np.int32)
    rates = np.arange(start, start + 2**20, dtype=np.int32).view(np.float32)
    count = len(rates)
    # A loan whose payment is just enough at some rate in this range.
    yes = loancheck.judge([100000] * count, [1075] * count, [30] * count, rates)
    flips = np.flatnonzero(yes[:-1] != yes[1:])
    assert flips.size > 0, "no change of verdict in the range"
    i = int(flips[0])
    low, high = float(rates[i]), float(rates[i + 1])
    midpoint = (low + high) / 2
    even = low if rates[i].view(np.int32) % 2 == 0 else high
    doubles = [np.nextafter(midpoint, -np.inf), midpoint, np.nextafter(midpoint, np.inf)]
    expected = [yes[i], yes[i] if even == low else yes[i + 1], yes[i + 1]]
    with caller_state(state):
        got = loancheck.judge([100000] * 3, [1075] * 3, [30] * 3, np.array(doubles))
        listed = loancheck.judge([100000] * 3, [1075] * 3, [30] * 3, [float(d) for d in doubles])
    assert got.tolist() == expected
    assert listed.tolist() == expected


def test_the_lock_is_released_while_judging(generated):
    """With thread switches put off, another thread runs during judge() only
    if judge() lets go of the interpreter's lock."""
    columns = [np.tile(c, 2_000_000 // len(c) + 1) for c in generated[0]]
    start = threading.Event()
    ran = []
    other = threading.Thread(target=lambda: (start.wait(), ran.append(True)))
    other.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        start.set()
        loancheck.judge(*columns)
        ran_during = bool(ran)
    finally:
        sys.setswitchinterval(interval)
        other.join()
    assert ran_during


@pytest.mark.parametrize("jobs", [2, 0])
def test_many_threads_give_the_same_answers(generated, jobs):
    """jobs=2 and jobs=0 (every processor) give the program's verdicts, and
    the explanations of one thread, element for element."""
    columns, verdicts = generated
    np.testing.assert_array_equal(loancheck.judge(*columns, jobs=jobs), verdicts)
    frame = pd.DataFrame(dict(zip(["principal", "payment", "years", "rate"], columns)))
    pd.testing.assert_frame_equal(loancheck.explain(frame, jobs=jobs),
                                  loancheck.explain(frame, jobs=1))


@pytest.mark.parametrize("function", [loancheck.judge, loancheck.explain])
@pytest.mark.parametrize("jobs, error, message", [
    (-1, ValueError, "jobs must be 0, for every processor, or a count of threads, not -1"),
    (np.int64(-2), ValueError, "jobs must be 0, for every processor, or a count of threads, not -2"),
    (2**32, OverflowError, "jobs = 4294967296 is beyond 4294967295 threads"),
    (2.0, TypeError, "jobs must be an integer, not float"),
    ("2", TypeError, "jobs must be an integer, not str"),
    (True, TypeError, "jobs must be an integer, not bool"),
    (None, TypeError, "jobs must be an integer, not NoneType"),
])
def test_jobs_other_than_a_count_are_refused(function, jobs, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        function([1], [1], [1], [1.0], jobs=jobs)


def test_jobs_is_keyword_only():
    with pytest.raises(TypeError):
        loancheck.judge([1], [1], [1], [1.0], 2)
    assert loancheck.judge([1], [1], [1], [1.0], jobs=np.int32(2)).tolist() == [True]


def test_version_is_the_programs():
    assert loancheck.__version__ == program_version()
