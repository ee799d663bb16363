"""The answers in the form the records came in: a Python scalar for
scalars, NumPy arrays of the broadcast shape, pandas with the input's
index. Where a balance or a payoff month means nothing it is masked
(NumPy), <NA> (pandas) or None (scalars); this module is the one place
that decides which."""

from collections import namedtuple

from . import _loancheck


class Explanation(namedtuple("Explanation",
                             ["paid_off", "balance", "payoff_month", "decided_in_first_month"])):
    """What lies behind each verdict, as the program's ``--balance --payoff``
    prints it: what `explain` returns for NumPy input and for scalars.

    A named tuple of four fields, in this order (pandas input gives a
    DataFrame of the same four columns instead).

    Attributes
    ----------
    paid_off : numpy.ndarray of bool, or bool
        The verdicts, as `judge` gives them.
    balance : numpy.ma.MaskedArray of int32, or int or None
        The balance after the term's last month, whose sign the verdict
        judges; the principal when the term has no month. Masked (None)
        where the first month decided the record.
    payoff_month : numpy.ma.MaskedArray of int32, or int or None
        The first month (from 1) after which the balance was 0 or less; 0
        when the principal already was. Masked (None) where that never
        happened within the term, or the first month decided the record.
    decided_in_first_month : numpy.ndarray of bool, or bool
        True where the first month's interest already reached the payment:
        the verdict is NO at once and no month ran.

    See Also
    --------
    explain : Makes them.

    Examples
    --------
    >>> import loancheck
    >>> e = loancheck.explain([117, 118, 1000], [10, 10, 1], 1, [12, 12, 100])
    >>> e.paid_off
    array([ True, False, False])
    >>> e.balance
    masked_array(data=[-1, 1, --],
                 mask=[False, False,  True],
           fill_value=999999,
                dtype=int32)
    >>> e.payoff_month.filled(0)
    array([12,  0,  0], dtype=int32)
    >>> loancheck.explain(117, 10, 1, 12)
    Explanation(paid_off=True, balance=-1, payoff_month=12, decided_in_first_month=False)
    """

    __slots__ = ()


Explanation.__module__ = "loancheck"


def verdicts(records, yes):
    if records.index is not None:
        import pandas

        return pandas.Series(yes, index=records.index, name="paid_off")
    if records.shape == ():
        return bool(yes[0])
    return yes.reshape(records.shape)


def explanations(records, fields):
    yes, decided, balance, payoff = fields
    never = decided | (payoff == _loancheck.NEVER_PAID)
    if records.index is not None:
        import pandas

        return pandas.DataFrame({
            "paid_off": yes,
            "balance": pandas.arrays.IntegerArray(balance, decided.copy()),
            "payoff_month": pandas.arrays.IntegerArray(payoff, never),
            "decided_in_first_month": decided,
        }, index=records.index)
    if records.shape == ():
        return Explanation(bool(yes[0]), None if decided[0] else int(balance[0]),
                           None if never[0] else int(payoff[0]), bool(decided[0]))
    import numpy

    def shaped(array):
        return array.reshape(records.shape)

    return Explanation(shaped(yes), numpy.ma.MaskedArray(shaped(balance), shaped(decided.copy())),
                       numpy.ma.MaskedArray(shaped(payoff), shaped(never)), shaped(decided))
