"""Whether loans are paid off within their term, judged exactly as the
loancheck program judges them, over NumPy arrays."""

from . import _loancheck
from ._loancheck import NEVER_PAID, __version__
from ._reading import parse

__all__ = ["parse", "judge", "explain", "NEVER_PAID", "__version__"]


def judge(principal, payment, years, annual_rate, *, jobs=1):
    """Whether each loan is paid off within its term: the program's YES.

    Parameters
    ----------
    principal, payment, years : array-like of integers
        Lists, NumPy arrays, pandas Series or any other one-dimensional
        array-like, all of one length.
    annual_rate : array-like of numbers
        Percent a year, judged as binary32: values of any other type (floats,
        integers, long doubles) are rounded once to the nearest binary32,
        whatever the caller's rounding mode. For exactly the program's verdicts
        on text, read it with parse(), which rounds the decimal text itself,
        once: ``judge(*parse(text))``.
    jobs : int, optional, keyword-only
        The most threads to judge on, this one among them: 1, the default,
        judges on this thread alone; 0 on as many as the processors the
        process may run on. The answers are the same whatever the count; a
        batch too small to share out starts no thread, and every thread
        started ends before the call returns.

    Returns
    -------
    numpy.ndarray of bool
        True where the record is paid off within its term. Every record is
        judged, four zeros included.

    Raises
    ------
    ValueError
        The columns differ in length, or one is not one-dimensional; or jobs
        is negative.
    OverflowError
        An integer lies outside the 32-bit range: nothing is cut or wrapped.
        Or jobs is beyond 2**32 - 1.
    TypeError
        principal, payment or years holds anything but integers, or jobs is
        not an integer.

    Notes
    -----
    The interpreter's lock is released while judging, on every thread.
    """
    return _loancheck.judge(principal, payment, years, annual_rate, jobs=jobs)


def explain(principal, payment, years, annual_rate, *, jobs=1):
    """What lies behind each verdict: what --balance and --payoff print.

    The four fields of the C library's loancheck_explanation, with the same
    values. The months run on after the loan is paid off, so a loan paid off
    early can still end NO.

    Parameters
    ----------
    principal, payment, years, annual_rate : array-like
        As judge() takes them.
    jobs : int, optional, keyword-only
        As judge() takes it.

    Returns
    -------
    yes : numpy.ndarray of bool
        The verdicts, as judge() gives them.
    first_month_decided : numpy.ndarray of bool
        True when the first month's interest already reached the payment: the
        verdict is NO at once and no month ran, so balance is 0 and
        payoff_month is NEVER_PAID, neither of them meaning anything. The
        program prints ``NO - -``.
    balance : numpy.ndarray of int32
        The balance after the term's last month, whose sign the verdict
        judges; the principal when the term has no month.
    payoff_month : numpy.ndarray of int32
        The first month (from 1) after which the balance was 0 or less; 0 when
        the principal already was; NEVER_PAID (-1) when it never was within the
        term, where the program prints ``-``.

    Raises
    ------
    ValueError, OverflowError, TypeError
        As judge() does.

    Notes
    -----
    Slower than judge(): every month counts. The interpreter's lock is
    released meanwhile.
    """
    return _loancheck.explain(principal, payment, years, annual_rate, jobs=jobs)
