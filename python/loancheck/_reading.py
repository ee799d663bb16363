"""Loan records read from text, as the program reads its input."""

from . import _loancheck


def parse(text):
    """Read loan records from text exactly as the loancheck program reads them.

    The same reader as the program's, so the same numbers: integers beyond
    32 bits clamped and rates rounded to binary32 as the program does, and
    four zeros end the records.

    Parameters
    ----------
    text : bytes or str
        The records; a str is read as its UTF-8 bytes.

    Returns
    -------
    principal, payment, years : numpy.ndarray of int32
    annual_rate : numpy.ndarray of float32
        One element per record, up to the end marker.

    Raises
    ------
    ValueError
        Where the text cannot be read as records or ends inside one, with the
        program's message naming the line and column.
    """
    return _loancheck.parse(text)
