"""Loan records read from text, as the program reads its input."""

import io
import os

from . import _loancheck

# The most bytes taken from the source at a time: the reader's own buffer.
# The tests make it small, to end pulls anywhere in the text.
_pull_size = _loancheck.PULL_SIZE


def parse(source):
    r"""Read loan records exactly as the loancheck program reads its input.

    The same reader as the program's, so the same numbers: integers beyond
    32 bits clamped and rates rounded once from their text to the nearest
    binary32, as the program does; four zeros end the records, and nothing
    after them is read. Files are read a buffer (256 KiB) at a time, never
    held whole: the memory taken is the records' arrays and a few MiB.

    Parameters
    ----------
    source : str, bytes-like, os.PathLike or binary file object
        Where the records are:

        - a ``str`` is the text itself, read as its UTF-8 bytes, never a
          file name: pass a path as a ``pathlib.Path`` (any
          ``os.PathLike``);
        - a bytes-like object (``bytes``, ``bytearray``, ``memoryview``,
          any contiguous buffer of bytes) is the text's bytes, held
          unchanged while it is read: a ``bytearray`` cannot be resized
          meanwhile;
        - an ``os.PathLike`` is a file to open and read;
        - a file object opened in binary mode (anything with ``readinto``
          or ``read`` giving bytes, such as ``open(name, "rb")`` or
          ``io.BytesIO``) is read from where it stands. It is left somewhere
          past the end marker or the text in error, at most one buffer
          beyond, or at its end.

    Returns
    -------
    principal, payment, years : numpy.ndarray of int32
    annual_rate : numpy.ndarray of float32
        One element per record, up to the end marker.

    Raises
    ------
    ValueError
        Where the text cannot be read as records or ends inside one, with
        the program's message naming the line and column. Its ``records``
        attribute holds the four arrays of the records the program answers
        before it stops: those read before the error and the one it cut
        short, its missing fields 0, unless nothing of it was read or what
        was read is the end marker. So ``judge(*err.records)`` gives the
        verdicts the program prints before its message.
    OSError
        The file cannot be opened (FileNotFoundError and the like, with its
        name) or read, or the file object raised it; any exception the file
        object raises is raised as it is.
    TypeError
        The source is none of these, a file object is in text mode, or a
        buffer does not hold bytes contiguously.

    Examples
    --------
    >>> import io, loancheck
    >>> text = b"117 10 1 12\n118 10 1 12\n0 0 0 0\n5 5 5 5\n"
    >>> principal, payment, years, annual_rate = loancheck.parse(text)
    >>> principal, annual_rate
    (array([117, 118], dtype=int32), array([12., 12.], dtype=float32))
    >>> loancheck.judge(*loancheck.parse(io.BytesIO(text)))
    array([ True, False])

    On an error, the records the program answers before it stops:

    >>> try:
    ...     loancheck.parse("117 10 1 12\n118 10 x 12\n")
    ... except ValueError as error:
    ...     print(error)
    ...     print(error.records[0], loancheck.judge(*error.records))
    line 2, column 8: cannot read "x" as a term in years; stopped here
    [117 118] [ True False]
    """
    if isinstance(source, str):
        read = _loancheck.parse_str(source, _pull_size)
    elif isinstance(source, os.PathLike):
        read = _loancheck.parse_path(os.fspath(source), _pull_size)
    elif isinstance(source, io.TextIOBase):
        raise TypeError("parse reads bytes: open the file in binary mode ('rb')")
    elif hasattr(source, "readinto") or hasattr(source, "read"):
        read = _loancheck.parse_file(source, _pull_size)
    else:
        read = _loancheck.parse_buffer(source, _pull_size)
    records, stop = read
    if stop is not None:
        error = ValueError(stop)
        error.records = records
        raise error
    return records
