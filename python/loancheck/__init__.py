"""Whether loans are paid off within their term, judged exactly as the
loancheck program judges them, over scalars, NumPy arrays and pandas.

Functions
---------
judge : Whether each loan is paid off within its term.
explain : What lies behind each verdict.
parse : Loan records read from text, as the program reads its input.

``doc/python.md`` is the reference beyond these docstrings."""

from . import _answers, _columns, _loancheck
from ._answers import Explanation
from ._loancheck import NEVER_PAID, __version__
from ._reading import parse

__all__ = ["parse", "judge", "explain", "Explanation", "NEVER_PAID", "__version__"]


def judge(principal, payment=None, years=None, annual_rate=None, *, jobs=1):
    """Whether each loan is paid off within its term: the program's YES.

    Parameters
    ----------
    principal, payment, years : int or array_like of int
        Scalars, sequences, NumPy arrays (masked ones too) or pandas Series,
        broadcast together as NumPy broadcasts. Integers of any type, and
        floats that hold whole numbers (what ``read_csv`` gives for a column
        with a gap elsewhere), within the 32-bit range.
    annual_rate : float or array_like of float
        Percent a year, judged as binary32: values of any other type are
        rounded once to the nearest binary32, whatever the caller's rounding
        mode. For exactly the program's verdicts on text, read it with
        `parse`, which rounds the decimal text itself: ``judge(*parse(text))``.
        A binary32 not-a-number is judged, as the program judges ``nan``;
        in any other type (a float64 column of pandas) it is a missing value.
    jobs : int, optional, keyword-only
        The most threads to judge on, this one among them: 1, the default,
        judges on this thread alone; 0 on as many as the processors the
        process may run on. The answers are the same whatever the count.

    Or, alone:

    principal : pandas.DataFrame
        A frame with columns ``principal``, ``payment``, ``years`` and
        ``annual_rate`` or ``rate``; its other columns are not looked at.

    Returns
    -------
    bool, numpy.ndarray of bool or pandas.Series of bool
        True where the record is paid off within its term. A bool when every
        column is a scalar; an array of the broadcast shape; for pandas
        input, a Series named ``paid_off`` with the input's index.

    Raises
    ------
    ValueError
        A missing value (None, NaN in an integer column or any but a binary32
        rate, ``pd.NA``, a masked entry) or a fraction in an integer column,
        named as ``column[row]: reason`` (the index label for pandas); columns
        that do not broadcast together, Series with different indexes, a
        DataFrame lacking a column or with both rate columns; a negative jobs.
    OverflowError
        An integer outside the 32-bit range, named as above: nothing is cut
        or wrapped. Or jobs beyond 2**32 - 1.
    TypeError
        A bool or a string in any column, named as above; a column that is
        None, a generator or a dict; jobs not an integer.

    See Also
    --------
    explain : The balance and the payoff month behind each verdict.
    parse : Records read from text.

    Notes
    -----
    The interpreter's lock is released while judging, on every thread.

    Examples
    --------
    >>> import loancheck
    >>> loancheck.judge(117, 10, 1, 12.0)
    True
    >>> loancheck.judge([117, 118], 10, 1, 12.0)
    array([ True, False])
    >>> import pandas as pd
    >>> loans = pd.DataFrame({"principal": [117, 118], "payment": [10, 10],
    ...                       "years": [1, 1], "rate": [12.0, 12.0]}, index=["a", "b"])
    >>> loancheck.judge(loans)
    a     True
    b    False
    Name: paid_off, dtype: bool
    >>> loancheck.judge([117, None], 10, 1, 12.0)
    Traceback (most recent call last):
    ...
    ValueError: principal[1]: missing value
    """
    threads = _loancheck.thread_count(jobs)
    records = _columns.gather(principal, payment, years, annual_rate)
    yes = records.answered(_loancheck.judge(*records.columns, threads))
    return _answers.verdicts(records, yes)


def explain(principal, payment=None, years=None, annual_rate=None, *, jobs=1):
    """What lies behind each verdict: what ``--balance --payoff`` prints.

    The months run on after the loan is paid off, so a loan paid off early
    can still end NO.

    Parameters
    ----------
    principal, payment, years, annual_rate : array_like, or a DataFrame alone
        As `judge` takes them.
    jobs : int, optional, keyword-only
        As `judge` takes it.

    Returns
    -------
    Explanation or pandas.DataFrame
        Four fields, in this order: ``paid_off`` (the verdict), ``balance``
        (the balance after the term's last month; the principal when the
        term has no month), ``payoff_month`` (the first month, from 1, after
        which the balance was 0 or less; 0 when the principal already was)
        and ``decided_in_first_month`` (the first month's interest reached
        the payment: NO at once, no month ran). The balance means nothing
        where the first month decided; the payoff month means nothing there
        or where the balance never got to 0 within the term.

        For NumPy input, an `Explanation` of bool arrays and int32
        ``numpy.ma`` masked arrays, masked where a value means nothing, in
        the broadcast shape; for scalars, an `Explanation` of Python scalars,
        None where a value means nothing; for pandas input, a DataFrame with
        the input's index and the columns ``paid_off`` (bool), ``balance``
        and ``payoff_month`` (Int32, <NA> where a value means nothing) and
        ``decided_in_first_month`` (bool).

    Raises
    ------
    ValueError, OverflowError, TypeError
        As `judge` does.

    See Also
    --------
    judge : The verdicts alone, faster.
    Explanation : The fields for NumPy input and scalars.

    Notes
    -----
    Slower than `judge`: every month counts. The interpreter's lock is
    released meanwhile.

    Examples
    --------
    >>> import loancheck
    >>> import pandas as pd
    >>> loans = pd.DataFrame({"principal": [117, 118, 0, -5], "payment": [10, 10, 0, 10],
    ...                       "years": [1, 1, 1, 0], "annual_rate": [12, 12, 12, 5]})
    >>> loancheck.explain(loans)
       paid_off  balance  payoff_month  decided_in_first_month
    0      True       -1            12                   False
    1     False        1          <NA>                   False
    2     False     <NA>          <NA>                    True
    3      True       -5             0                   False
    >>> loancheck.explain(118, 10, 1, 12)
    Explanation(paid_off=False, balance=1, payoff_month=None, decided_in_first_month=False)
    """
    threads = _loancheck.thread_count(jobs)
    records = _columns.gather(principal, payment, years, annual_rate)
    fields = records.answered(_loancheck.explain(*records.columns, threads))
    return _answers.explanations(records, fields)
