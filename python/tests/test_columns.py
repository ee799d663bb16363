"""What judge and explain take: scalars and array-likes broadcast as NumPy
broadcasts them, pandas with its index kept, and every value that cannot be
a record's field refused with its column and row."""

import io

import numpy as np
import pandas as pd
import pytest

import loancheck
from conftest import make_records, read_independently, run_program, scaled

NAMES = ("principal", "payment", "years", "annual_rate")


def one_by_one(*columns):
    """The verdicts of broadcast columns judged a record at a time, each as
    columns of one element."""
    broadcast = np.broadcast_arrays(*[np.asarray(c) for c in columns])
    yes = [loancheck.judge(*[[field.item()] for field in record])[0]
           for record in zip(*(b.reshape(-1) for b in broadcast))]
    return np.array(yes, dtype=bool).reshape(broadcast[0].shape)


PRINCIPALS = np.array([117, 118, 1000, -5, 250000, 300000000], dtype=np.int32)
RATES = np.array([12.0, 100.0, 6.5, 5.0], dtype=np.float32)

SHAPES = {
    "scalars": (117, 10, 1, 12.0),
    "NumPy scalars": (np.int64(118), np.uint8(10), np.int16(1), np.float32(12)),
    "0-d arrays": (np.array(117), np.array(10), np.array(1), np.array(12.0)),
    "one column": (PRINCIPALS, 10, 1, 12.0),
    "a list and a scalar rate": (PRINCIPALS.tolist(), [10, 10, 1, 10, 1600, 5000000], 30, 6.5),
    "a column and a row": (PRINCIPALS[:, None], 1600, 30, RATES),
    "two dimensions": (PRINCIPALS.reshape(2, 3), np.full((2, 3), 1600), [[1, 30, 0]], 6.5),
    "nested lists": ([[117], [118]], [[10, 9]], 1, 12.0),
    "length one against many": ([117], 10, [1, 2, 0], [12.0]),
    "empty": (np.array([], dtype=np.int32), 10, 1, 12.0),
}


@pytest.mark.parametrize("name", SHAPES)
def test_broadcast_shapes(name):
    """The broadcast shape out, each element the verdict of its record
    alone; scalars give a Python bool, and an Explanation of scalars."""
    columns = SHAPES[name]
    expected = one_by_one(*columns)
    got = loancheck.judge(*columns)
    explained = loancheck.explain(*columns)
    if expected.shape == ():
        assert type(got) is bool and got == expected
        assert type(explained.paid_off) is bool and explained.paid_off == got
        return
    assert isinstance(got, np.ndarray) and got.dtype == np.bool_
    np.testing.assert_array_equal(got, expected)
    assert got.shape == expected.shape
    assert [f.shape for f in explained] == [expected.shape] * 4
    np.testing.assert_array_equal(explained.paid_off, expected)
    flat = loancheck.explain(*[np.broadcast_to(c, expected.shape).reshape(-1)
                               for c in columns])
    for field, alone in zip(explained, flat):
        np.testing.assert_array_equal(np.ma.getmaskarray(field).reshape(-1),
                                      np.ma.getmaskarray(alone))
        np.testing.assert_array_equal(np.ma.getdata(field).reshape(-1), np.ma.getdata(alone))


LABELS = pd.Index(["c", "a", "e", "b", "f", "d"], name="loan")


def test_series_keep_their_index():
    principal = pd.Series(PRINCIPALS, index=LABELS)
    rate = pd.Series(np.full(6, 12.0), index=LABELS)
    got = loancheck.judge(principal, 10, np.ones(6, dtype=np.int64), rate)
    expected = one_by_one(PRINCIPALS, 10, 1, 12.0)
    pd.testing.assert_series_equal(got, pd.Series(expected, index=LABELS, name="paid_off"))
    explained = loancheck.explain(principal, 10, 1, 12.0)
    assert explained.index is LABELS
    assert list(explained.columns) == ["paid_off", "balance", "payoff_month",
                                       "decided_in_first_month"]


@pytest.mark.parametrize("other", [
    pd.Series(np.full(6, 10), index=LABELS[::-1]),   # the same labels in another order
    pd.Series(np.full(6, 10)),                       # the default index
    pd.Series([10, 10], index=["c", "a"]),
])
def test_series_with_different_indexes_are_refused(other):
    principal = pd.Series(PRINCIPALS, index=LABELS)
    for function in (loancheck.judge, loancheck.explain):
        with pytest.raises(ValueError, match="^principal and payment are Series with "
                                             "different indexes"):
            function(principal, other, 1, 12.0)


def test_a_series_against_more_dimensions_is_refused():
    with pytest.raises(ValueError, match=r"broadcast to shape \(2, 6\), not to the Series' "):
        loancheck.judge(pd.Series(PRINCIPALS), 10, [[1], [2]], 12.0)


@pytest.mark.parametrize("rate_name", ["annual_rate", "rate"])
def test_frames_are_judged_by_their_columns(rate_name):
    """The four columns by name, the rate by either name, any other column
    and the order of columns ignored, the index kept."""
    frame = pd.DataFrame({"note": ["x"] * 6, rate_name: np.full(6, 12.0),
                          "years": np.ones(6, dtype=np.int64), "principal": PRINCIPALS,
                          "payment": np.full(6, 10), "rate_of_something": np.nan},
                         index=LABELS)
    expected = pd.Series(one_by_one(PRINCIPALS, 10, 1, 12.0), index=LABELS, name="paid_off")
    pd.testing.assert_series_equal(loancheck.judge(frame), expected)
    explained = loancheck.explain(frame, jobs=2)
    assert explained.index is LABELS
    pd.testing.assert_series_equal(explained.paid_off, expected)


@pytest.mark.parametrize("frame, error, message", [
    (pd.DataFrame({"principal": [1], "payment": [1], "years": [1], "rate": [1.0],
                   "annual_rate": [2.0]}), ValueError,
     "the DataFrame has both an annual_rate and a rate column: keep the one to judge"),
    (pd.DataFrame({"principal": [1], "payment": [1], "rate": [1.0]}), ValueError,
     "the DataFrame has no column years: it needs principal, payment, years and annual_rate "
     "(or rate)"),
    (pd.DataFrame({"principal": [1], "payment": [1], "years": [1]}), ValueError,
     "the DataFrame has no column annual_rate: it needs principal, payment, years and "
     "annual_rate (or rate)"),
])
def test_frames_without_one_rate_column_are_refused(frame, error, message):
    with pytest.raises(error, match=f"^{message.replace('(', '[(]').replace(')', '[)]')}$"):
        loancheck.judge(frame)


def test_a_frame_goes_alone():
    frame = pd.DataFrame({"principal": [1], "payment": [1], "years": [1], "rate": [1.0]})
    with pytest.raises(TypeError, match="^give a DataFrame alone, or four columns$"):
        loancheck.judge(frame, 1, 1, 1.0)


def test_frames_read_from_csv_are_the_programs():
    """What read_csv gives (int64 and float64 columns) judged as the
    program judges the text they came from."""
    text = make_records(scaled(20000), 7, 100)
    verdicts = run_program(text)[0]
    # Not-a-number is a missing value in a float64 column.
    known = ~np.isnan(read_independently(text)[3])
    columns = [c[known] for c in read_independently(text)]
    frame = pd.DataFrame({"principal": columns[0].astype(np.int64),
                          "payment": columns[1].astype(np.int64),
                          "years": columns[2].astype(np.int64),
                          "rate": columns[3].astype(np.float64)})
    csv = pd.read_csv(io.StringIO(frame.to_csv(index=False, float_format="%.9g")))
    assert list(csv.dtypes) == [np.int64, np.int64, np.int64, np.float64]
    np.testing.assert_array_equal(loancheck.judge(csv).to_numpy(), verdicts[known])
    np.testing.assert_array_equal(loancheck.judge(frame, jobs=3).to_numpy(), verdicts[known])


def test_whole_floats_are_integers_and_gaps_are_refused():
    """A gap makes read_csv give float64 for the whole column: its whole
    numbers are taken, the gap refused by its row."""
    text = "principal,payment,years,rate\n117,10,1,12\n118,10,1,12\n,10,1,12\n250000,1600,30,6.5\n"
    frame = pd.read_csv(io.StringIO(text), index_col=None)
    assert frame.principal.dtype == np.float64
    with pytest.raises(ValueError, match=r"^principal\[2\]: missing value$"):
        loancheck.judge(frame)
    kept = frame.dropna()
    pd.testing.assert_series_equal(
        loancheck.judge(kept),
        pd.Series([True, False, True], index=kept.index, name="paid_off"))
    np.testing.assert_array_equal(loancheck.judge([117.0, 118.0], [10.0, 10.0], 1.0, 12),
                                  [True, False])


def test_a_binary32_not_a_number_is_the_programs():
    """Where the program reads "nan" it judges it: parse gives it as a
    binary32, which is judged too."""
    text = b"1000 100 1 nan\n"
    assert loancheck.judge(*loancheck.parse(text)).tolist() == run_program(text)[0].tolist()
    assert loancheck.judge(1000, 100, 1, np.float32("nan")) is False


NA_SERIES = pd.Series([117, pd.NA], dtype="Int64", index=["a", "b"])

# (column, value, error, message): the other columns are scalars.
REFUSED = [
    # missing values
    (0, [117, None], ValueError, "principal[1]: missing value"),
    (1, np.array([10.0, np.nan]), ValueError, "payment[1]: missing value"),
    (2, pd.Series([1, None], index=[10, 20]), ValueError, "years[20]: missing value"),
    (0, NA_SERIES, ValueError, "principal['b']: missing value"),
    (0, NA_SERIES.astype(object), ValueError, "principal['b']: missing value"),
    (0, [117, pd.NA], ValueError, "principal[1]: missing value"),
    (1, np.ma.array([10, 10, 10], mask=[False, False, True]), ValueError,
     "payment[2]: missing value"),
    (1, np.ma.array([[10, 10], [10, 10]], mask=[[False, False], [True, False]]), ValueError,
     "payment[1, 0]: missing value"),
    (3, [12.0, float("nan")], ValueError, "annual_rate[1]: missing value"),
    (3, np.array([12.0, np.nan]), ValueError, "annual_rate[1]: missing value"),
    (3, pd.Series([12.0, pd.NA], dtype="Float64"), ValueError, "annual_rate[1]: missing value"),
    (3, [None], ValueError, "annual_rate[0]: missing value"),
    (3, pd.NA, ValueError, "annual_rate: missing value"),
    (0, np.nan, ValueError, "principal: missing value"),
    # bools
    (0, [117, True], TypeError, "principal[1]: True is a bool, not a number"),
    (0, np.array([False, True]), TypeError, "principal[0]: False is a bool, not a number"),
    (2, pd.Series([True, False], dtype="boolean"), TypeError,
     "years[0]: True is a bool, not a number"),
    (1, [10, np.bool_(True)], TypeError, "payment[1]: True is a bool, not a number"),
    (3, [12.0, False], TypeError, "annual_rate[1]: False is a bool, not a number"),
    (3, True, TypeError, "annual_rate: True is a bool, not a number"),
    # strings
    (1, ["10"], TypeError, "payment[0]: '10' is a string, not a number"),
    (0, "117", TypeError, "principal: '117' is a string, not a number"),
    (3, np.array(["12"]), TypeError, "annual_rate[0]: '12' is a string, not a number"),
    (3, [12, b"12"], TypeError, "annual_rate[1]: b'12' is a string, not a number"),
    (2, pd.Series([1, "2"], index=["x", "y"]), TypeError, "years['y']: '2' is a string, not a number"),
    # fractions
    (0, [117, 117.5], ValueError, "principal[1]: 117.5 is not a whole number"),
    (2, pd.Series([1.0, 2.5], index=["x", "y"]), ValueError, "years['y']: 2.5 is not a whole number"),
    (1, np.array([10, 0.25], dtype=np.float32), ValueError, "payment[1]: 0.25 is not a whole number"),
    # beyond 32 bits
    (0, [2**31], OverflowError, "principal[0]: 2147483648 is outside the 32-bit range"),
    (1, np.array([1, -2**31 - 1]), OverflowError,
     "payment[1]: -2147483649 is outside the 32-bit range"),
    (2, np.array([1, 2**32 + 5], dtype=np.uint64), OverflowError,
     "years[1]: 4294967301 is outside the 32-bit range"),
    (0, np.array([3e9]), OverflowError, "principal[0]: 3000000000.0 is outside the 32-bit range"),
    (0, [float("inf")], OverflowError, "principal[0]: inf is outside the 32-bit range"),
    (0, [1, 2**64], OverflowError, "principal[1]: 18446744073709551616 is outside the 32-bit range"),
    (0, np.array([[1, 2], [3, 2**40]]), OverflowError,
     "principal[1, 1]: 1099511627776 is outside the 32-bit range"),
    # not numbers, not columns
    (3, [complex(1, 2)], TypeError, "annual_rate[0]: (1+2j) is not a number"),
    (0, np.array([1 + 2j]), TypeError, "principal: must hold integers, not complex128"),
    (3, np.array(["2020-01-01"], dtype="datetime64[D]"), TypeError,
     "annual_rate: must hold numbers, not datetime64[D]"),
    (0, (n for n in [117]), TypeError, "principal: an iterator (generator) is not a column; "
     "give a number, a list or tuple of numbers, a NumPy array or a pandas Series"),
    (1, {"a": 10}, TypeError, "payment: a dict is not a column; give a number, a list or tuple "
     "of numbers, a NumPy array or a pandas Series"),
    (2, None, TypeError, "years: None is not a column; give a number, a list or tuple of "
     "numbers, a NumPy array or a pandas Series"),
    (3, {12.0}, TypeError, "annual_rate: a set is not a column; give a number, a list or tuple "
     "of numbers, a NumPy array or a pandas Series"),
]


@pytest.mark.parametrize("function", [loancheck.judge, loancheck.explain])
@pytest.mark.parametrize("column, value, error, message", REFUSED,
                         ids=[f"{NAMES[c]}: {m.split(': ', 1)[1][:40]}"
                              for c, _, _, m in REFUSED])
def test_refused_values_are_named_by_column_and_row(function, column, value, error, message):
    columns = [117, 10, 1, 12.0]
    columns[column] = value
    with pytest.raises(error) as raised:
        function(*columns)
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_a_refused_frame_value_is_named_by_its_label():
    frame = pd.DataFrame({"principal": [117, 118], "payment": [10, 10], "years": [1, 1],
                          "rate": [12.0, np.nan]}, index=["p", "q"])
    with pytest.raises(ValueError, match=r"^rate\['q'\]: missing value$"):
        loancheck.judge(frame)


def nearest_binary32(value):
    """The binary32 nearest an exact number, ties to even, worked out in
    fractions: the oracle for rates given as objects."""
    from fractions import Fraction

    exact = Fraction(value)
    below = np.float32(float(exact))
    while Fraction(float(below)) > exact:
        below = np.nextafter(below, np.float32(-np.inf))
    while Fraction(float(np.nextafter(below, np.float32(np.inf)))) <= exact:
        below = np.nextafter(below, np.float32(np.inf))
    above = np.nextafter(below, np.float32(np.inf))
    low, high = exact - Fraction(float(below)), Fraction(float(above)) - exact
    if low != high:
        return below if low < high else above
    return below if int(below.view(np.uint32)) % 2 == 0 else above


# Each lies just above halfway between two binary32 values, and by way of a
# double it would be rounded to the tie and then to even, the wrong way.
@pytest.mark.parametrize("rate", [
    (2**24 + 1) * 2**45 + 1,
    -((2**24 + 1) * 2**45 + 1),
    np.int64(2**60 + 2**36 + 1),
    np.uint64(2**63 + 2**39 + 1),
    np.longdouble(2**60 + 2**36 + 1),
    (2**24 + 1) * 2**90 + 1,
    3,
    0.1,
], ids=repr)
def test_rates_as_objects_are_rounded_once(rate):
    got = loancheck._loancheck.checked_rates(np.array([rate], dtype=object), (), False)
    exact = rate if isinstance(rate, float) else int(rate)
    assert got[0] == nearest_binary32(exact)
