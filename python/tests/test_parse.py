"""loancheck.parse against the program and the C library: the same records
from the same text, the same end, the same messages."""

import numpy as np
import pytest

import loancheck
from conftest import generated_texts, read_independently, run_program

TEXTS = generated_texts()


def same_columns(got, expected):
    """Integers equal and rates equal bit for bit, not-a-number included; the
    first record that differs is shown, its rates in hexadecimal."""
    assert [c.dtype for c in got] == [np.int32, np.int32, np.int32, np.float32]
    assert len(got[0]) == len(expected[0])
    rates_got, rates_expected = got[3].view(np.uint32), expected[3].view(np.uint32)
    differ = ((got[0] != expected[0]) | (got[1] != expected[1]) | (got[2] != expected[2])
              | (rates_got != rates_expected))
    if differ.any():
        i = int(np.flatnonzero(differ)[0])
        pytest.fail(f"record {i}: got {[int(c[i]) for c in got[:3]]} {float(got[3][i]).hex()}, "
                    f"expected {[int(c[i]) for c in expected[:3]]} {float(expected[3][i]).hex()}")


@pytest.mark.parametrize("name", TEXTS)
def test_records_are_the_c_librarys(name):
    text = TEXTS[name]()
    same_columns(loancheck.parse(text), read_independently(text))


@pytest.mark.parametrize("name", TEXTS)
def test_parsed_and_judged_is_the_program(name):
    text = TEXTS[name]()
    verdicts, message, status = run_program(text)
    assert (message, status) == ("", 0)
    np.testing.assert_array_equal(loancheck.judge(*loancheck.parse(text)), verdicts)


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


@pytest.mark.parametrize("text, message", [
    (b"1 2 x 4", 'line 1, column 5: cannot read "x" as a term in years; stopped here'),
    (b"1 2 3", "line 1: input ends inside a record, before its rate; stopped here"),
    (b"117 10 1 12\n\n  5 6\n", "line 3: input ends inside a record, before its term in years; "
                               "stopped here"),
    (b"117 10 1 12\nabc", 'line 2: cannot read "abc" as a principal; stopped here'),
    (b"1 2 3 4\n1 2 3 " + b"z" * 40,
     'line 2, column 7: cannot read "zzzzzzzzzzzzzzzzzzzzzzzz..." as a rate; stopped here'),
    (b"1 2 3 \x1b[2J\"", r'line 1, column 7: cannot read "\x1B[2J\"" as a rate; stopped here'),
    pytest.param(USUAL * 20 + b"1 2 3 4 5 y", 'line 100001, column 11: cannot read "y" as a '
                 "payment; stopped here", id="lines counted over many buffers"),
])
def test_unreadable_text_raises_the_programs_message(text, message):
    with pytest.raises(ValueError) as raised:
        loancheck.parse(text)
    assert str(raised.value) == message
    assert run_program(text)[1:] == ("loancheck: " + message, 2)


@pytest.mark.parametrize("text", [
    "117 10 1 12\n118 10 1 12\n0 0 0 0\n",
    "1 2 3 4\n5 6 \u00e9 8\n",  # the column counts UTF-8 bytes, as the program reads them
])
def test_str_reads_as_its_utf8_bytes(text):
    try:
        expected = loancheck.parse(text.encode())
    except ValueError as error:
        with pytest.raises(ValueError) as raised:
            loancheck.parse(text)
        assert str(raised.value) == str(error)
        return
    same_columns(loancheck.parse(text), expected)


def test_other_types_are_refused():
    with pytest.raises(TypeError):
        loancheck.parse(117)
