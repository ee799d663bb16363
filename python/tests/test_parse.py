"""loancheck.parse against the program and the C library: the same records
from the same text, whatever holds the text and wherever its pulls end, the
same end, the same messages, and on an error the records the program
answers before it stops."""

import io
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import loancheck
from conftest import generated_texts, read_independently, run_program

TEXTS = generated_texts()


def same_columns(got, expected):
    """Integers equal and rates equal bit for bit, not-a-number included; the
    first record that differs is shown, its rates in hexadecimal."""
    assert [c.dtype for c in got] == [np.int32, np.int32, np.int32, np.float32]
    assert [len(c) for c in got] == [len(expected[0])] * 4
    rates_got, rates_expected = got[3].view(np.uint32), expected[3].view(np.uint32)
    differ = ((got[0] != expected[0]) | (got[1] != expected[1]) | (got[2] != expected[2])
              | (rates_got != rates_expected))
    if differ.any():
        i = int(np.flatnonzero(differ)[0])
        pytest.fail(f"record {i}: got {[int(c[i]) for c in got[:3]]} {float(got[3][i]).hex()}, "
                    f"expected {[int(c[i]) for c in expected[:3]]} {float(expected[3][i]).hex()}")


@pytest.fixture
def pull(monkeypatch):
    """Sets the most bytes parse takes from its source at a time."""
    def setting(size):
        monkeypatch.setattr(loancheck._reading, "_pull_size", size)
    return setting


class ReadOnly:
    """A file object with read() alone, no readinto()."""

    def __init__(self, data):
        self._file = io.BytesIO(data)

    def read(self, size=-1):
        return self._file.read(size)


# Every kind of source parse takes, made from the text's bytes and a
# scratch directory.
SOURCES = {
    "bytes": lambda data, where: data,
    "str": lambda data, where: data.decode(),
    "bytearray": lambda data, where: bytearray(data),
    "memoryview": lambda data, where: memoryview(data),
    "memoryview of a slice": lambda data, where: memoryview(b"##" + data + b"##")[2:-2],
    "NumPy bytes": lambda data, where: np.frombuffer(data, dtype=np.uint8),
    "path": lambda data, where: written(where, data),
    "binary file": lambda data, where: open(written(where, data), "rb"),
    "unbuffered binary file": lambda data, where: open(written(where, data), "rb", buffering=0),
    "io.BytesIO": lambda data, where: io.BytesIO(data),
    "read() alone": lambda data, where: ReadOnly(data),
}


def written(where, data):
    path = where / "records.txt"
    path.write_bytes(data)
    return path


def parsed(source):
    """What parse gives: the records, or the message and the records of the
    ValueError."""
    try:
        return loancheck.parse(source), None
    except ValueError as error:
        return error.records, str(error)
    finally:
        if hasattr(source, "close"):
            source.close()


# A usual line, a line written every other way, an unreadable token and a
# record cut short by the end, across line ends of both kinds.
KIND_TEXTS = [
    b"117 10 1 12\r\n118 10 1 12\n-5 +00010 0 0x1.8p3\r\n2147483648 7 99 inf\n",
    b"117 10 1 12\r\n118 10 1 12\n1 2 x 4\n",
    b"117 10 1 12\r\n118 10 1 12\n1 2 3",
]


@pytest.mark.parametrize("size", [None, 1, 5])
@pytest.mark.parametrize("kind", SOURCES)
def test_every_source_gives_the_same_records(kind, size, pull, tmp_path):
    if size is not None:
        pull(size)
    for data in KIND_TEXTS:
        expected_records, expected_message = parsed(bytes(data))
        records, message = parsed(SOURCES[kind](data, tmp_path))
        assert message == expected_message
        same_columns(records, expected_records)


@pytest.mark.parametrize("source, message", [
    (lambda where: open(written(where, b"1 2 3 4\n"), encoding="utf-8"), "binary mode"),
    (lambda where: io.StringIO("1 2 3 4\n"), "binary mode"),
    (lambda where: type("TextRead", (), {"read": lambda self, size: "1 2 3 4\n"})(),
     "binary mode"),
    (lambda where: memoryview(b"1 2 3 4\n 0 0 0 0")[::2], "contiguous"),
    (lambda where: memoryview(np.array([1, 2], dtype=np.int32)), "format 'i'"),
    (lambda where: 117, "not int"),
    (lambda where: None, "not NoneType"),
    (lambda where: str(written(where, b"1 2 3 4\n")).encode(), None),  # bytes are text, not a name
])
def test_other_sources_are_refused(source, message, tmp_path):
    made = source(tmp_path)
    if message is None:
        with pytest.raises(ValueError, match="cannot read"):
            loancheck.parse(made)
        return
    with pytest.raises(TypeError, match=message):
        loancheck.parse(made)


def test_a_bytearray_is_released(pull):
    """Held while read, so that it cannot be resized meanwhile, and let go
    after, whatever the end."""
    pull(3)
    for data in KIND_TEXTS:
        held = bytearray(data)
        parsed(held)
        held.extend(b"\n")


@pytest.mark.parametrize("kind", ["bytes", "path", "binary file", "io.BytesIO", "read() alone"])
@pytest.mark.parametrize("size", [1, 7, 4093, None])
@pytest.mark.parametrize("name", TEXTS)
def test_records_are_the_c_librarys_wherever_pulls_end(name, size, kind, pull, tmp_path):
    text = TEXTS[name]()
    if size is not None:
        pull(size)
    records = loancheck.parse(SOURCES[kind](text, tmp_path))
    same_columns(records, read_independently(text))


@pytest.mark.parametrize("name", TEXTS)
def test_parsed_and_judged_is_the_program(name, tmp_path):
    text = TEXTS[name]()
    verdicts, message, status = run_program(text)
    assert (message, status) == ("", 0)
    np.testing.assert_array_equal(loancheck.judge(*loancheck.parse(written(tmp_path, text))),
                                  verdicts)


USUAL = b"117 10 1 12\n" * 5000


@pytest.mark.parametrize("text, count", [
    (b"117 10 1 12\n0 0 0 0\n118 10 1 12\n", 1),
    (b"117 10 1 12 0 0 0 0 x y z", 1),                 # nothing after the marker is read
    (b"0 0 0 -0\n117 10 1 12\n", 0),                     # -0 is zero
    (b"0 0 0 1e-50\n117 10 1 12\n", 0),                  # so is a rate rounded to it
    (b"0 0 0 nan\n0 0 0 5\n", 2),                        # not-a-number is not zero
    pytest.param(USUAL + b"0 0 0 0\n" + USUAL, 5000, id="amid a run of usual lines"),
    pytest.param(USUAL + b"0 0 0 0", 5000, id="after a run of usual lines, no line end"),
    (b"", 0),
    (b" \n\t\v\f\r \n", 0),
])
def test_end_marker_ends(text, count):
    records = loancheck.parse(text)
    assert [len(c) for c in records] == [count] * 4
    assert [c.dtype for c in records] == [np.int32, np.int32, np.int32, np.float32]
    np.testing.assert_array_equal(loancheck.judge(*records), run_program(text)[0][:count])


@pytest.mark.parametrize("size", [1, 4, 100])
def test_a_file_is_left_within_a_pull_past_the_marker(size, pull):
    pull(size)
    records = b"117 10 1 12\n" * 30 + b"0 0 0 0\n"
    file = io.BytesIO(records + b"x" * 1000)
    assert len(loancheck.parse(file)[0]) == 30
    assert len(records) - 1 <= file.tell() <= len(records) + size


MANY_BUFFERS = USUAL * 20


@pytest.mark.parametrize("text, message", [
    (b"1 2 x 4", 'line 1, column 5: cannot read "x" as a term in years; stopped here'),
    (b"1 2 3", "line 1: input ends inside a record, before its rate; stopped here"),
    (b"117 10 1 12\n\n  5 6\n", "line 3: input ends inside a record, before its term in years; "
                               "stopped here"),
    (b"117 10 1 12\nabc", 'line 2: cannot read "abc" as a principal; stopped here'),
    (b"117 10 1 12\n5", "line 2: input ends inside a record, before its payment; stopped here"),
    (b"117 10 1 12\n0 0 x", 'line 2, column 5: cannot read "x" as a term in years; stopped here'),
    (b"117 10 1 12\n0 0 0", "line 2: input ends inside a record, before its rate; stopped here"),
    (b"117 10 1 12\n0 0 0 x", 'line 2, column 7: cannot read "x" as a rate; stopped here'),
    (b"1 2 3 4\n1 2 3 " + b"z" * 40,
     'line 2, column 7: cannot read "zzzzzzzzzzzzzzzzzzzzzzzz..." as a rate; stopped here'),
    (b"1 2 3 \x1b[2J\"", r'line 1, column 7: cannot read "\x1B[2J\"" as a rate; stopped here'),
    pytest.param(MANY_BUFFERS + b"1 2 3 4 5 y", 'line 100001, column 11: cannot read "y" as a '
                 "payment; stopped here", id="unreadable, past many buffers"),
    pytest.param(MANY_BUFFERS + b"1 2 3 4 5 6 7", "line 100001: input ends inside a record, "
                 "before its rate; stopped here", id="cut short, past many buffers"),
])
def test_unreadable_text_raises_the_programs_message_and_answers(text, message, tmp_path):
    """err.records are the records the program answers before it stops:
    judged, they are its verdicts, the one cut short among them."""
    verdicts, program_message, status = run_program(text)
    assert (program_message, status) == ("loancheck: " + message, 2)
    for source in [text, written(tmp_path, text)]:
        with pytest.raises(ValueError) as raised:
            loancheck.parse(source)
        assert str(raised.value) == message
        np.testing.assert_array_equal(loancheck.judge(*raised.value.records), verdicts)


def test_an_error_in_generated_text_spanning_many_pulls(pull, tmp_path):
    """A generated file of many of the reader's buffers cut short in its
    last record, read in pulls of odd sizes: the records before are all
    there, the program's verdicts, also as the program reads the file."""
    text = TEXTS["every way of writing a record"]()
    text = text[:text.rindex(b"\n", 0, len(text) - 1)] + b" 1 2\n"
    path = written(tmp_path, text)
    verdicts, message, status = run_program(text)
    with path.open("rb") as file:
        on_file = subprocess.run([os.environ["LOANCHECK_PROGRAM"], "-j", "4"], stdin=file,
                                 capture_output=True, check=False)
    assert on_file.stdout.splitlines() == [b"YES" if v else b"NO" for v in verdicts]
    for size in [None, 4093]:
        if size is not None:
            pull(size)
        with pytest.raises(ValueError) as raised:
            loancheck.parse(path)
        assert ("loancheck: " + str(raised.value), 2) == (message, status)
        np.testing.assert_array_equal(loancheck.judge(*raised.value.records), verdicts)


class FailingRead(io.RawIOBase):
    """A binary file whose reads fail once `good` bytes are read."""

    def __init__(self, data, good):
        self._file = io.BytesIO(data)
        self._good = good

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._file.tell() >= self._good:
            raise OSError(5, "Input/output error")
        return self._file.readinto(memoryview(buffer)[:self._good - self._file.tell()])


def test_read_errors_are_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        loancheck.parse(tmp_path / "missing.txt")
    assert raised.value.filename == str(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError):                 # opened, but not read
        loancheck.parse(tmp_path)
    with pytest.raises(OSError, match="Input/output error"):
        loancheck.parse(FailingRead(USUAL + b"1 2 x 4\n", len(USUAL) // 2 + 5))  # in a record
    with pytest.raises(ZeroDivisionError):                 # raised as it is
        loancheck.parse(type("Broken", (), {"read": lambda self, size: 1 // 0})())


def test_str_is_text_not_a_path(tmp_path):
    path = written(tmp_path, b"117 10 1 12\n")
    with pytest.raises(ValueError, match="as a principal"):
        loancheck.parse(str(path))
    assert len(loancheck.parse(path)[0]) == 1


@pytest.mark.parametrize("text", [
    "117 10 1 12\n118 10 1 12\n0 0 0 0\n",
    "1 2 3 4\n5 6 \u00e9 8\n",  # the column counts UTF-8 bytes, as the program reads them
])
def test_str_reads_as_its_utf8_bytes(text):
    records, message = parsed(text)
    expected_records, expected_message = parsed(text.encode())
    assert message == expected_message
    same_columns(records, expected_records)


MEMORY_CHECK = """
import pathlib, sys, loancheck, numpy

def kib(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field))

path, how = sys.argv[1:]
with open("/proc/self/clear_refs", "w") as peak:  # the peak from here on
    peak.write("5")
before = kib("VmRSS:")
records = loancheck.parse(pathlib.Path(path) if how == "path" else open(path, "rb"))
print(len(records[0]), sum(c.nbytes for c in records), (kib("VmHWM:") - before) * 1024)
"""


@pytest.mark.parametrize("how", ["path", "file"])
def test_memory_is_the_records_not_the_text(how, tmp_path):
    """The text is never held whole, nor a column twice: a file takes little
    more memory than its records' arrays."""
    count = 4_000_000
    path = tmp_path / "usual.txt"
    with path.open("wb") as file:
        for _ in range(count // 100_000):
            file.write(b"117 10 1 12\n" * 100_000)
    done = subprocess.run([sys.executable, "-c", MEMORY_CHECK, str(path), how],
                          capture_output=True, check=True, env=os.environ)
    read, arrays, grown = map(int, done.stdout.split())
    assert read == count // 100_000 * 100_000
    assert grown < arrays + 8 * 2**20, f"{grown / 2**20:.0f} MiB for {arrays / 2**20:.0f} MiB"
