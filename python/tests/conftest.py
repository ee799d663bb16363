"""What the module's tests share: the built program to compare with, text
generated from seeds, an independent reading of that text, and the test
size setting the rest of the suite reads."""

import ctypes
import os
import random
import subprocess

import numpy as np
import pandas as pd
import pytest


def scaled(usual, long_factor=100):
    """How many generated cases to compare where a default run compares
    `usual`, as tests/support/test_scale.h decides."""
    if os.environ.get("LOANCHECK_LONG_TESTS") == "1":
        return usual * long_factor
    if os.environ.get("LOANCHECK_QUICK_TESTS") == "1":
        return usual // 20 + 1
    return usual


def _tool(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set: run these tests through ctest")
    return path


def run_program(text):
    """The program's verdicts (True for YES), its message and its status."""
    done = subprocess.run([_tool("LOANCHECK_PROGRAM")], input=text, capture_output=True,
                          check=False)
    verdicts = np.array([line == b"YES" for line in done.stdout.splitlines()], dtype=bool)
    return verdicts, done.stderr.decode().rstrip("\n"), done.returncode


# The C library's LOANCHECK_NEVER_PAID, written here as the tests' own.
NEVER_PAID = -1


def program_explanations(text):
    """The program's --balance --payoff answers for text as the four arrays
    loancheck.explain returns, in the C library's meaning: "NO - -" is a
    record the first month decided (balance 0, payoff NEVER_PAID), and a
    payoff month of "-" is NEVER_PAID. The one place the tests map the
    program's columns."""
    done = subprocess.run([_tool("LOANCHECK_PROGRAM"), "--balance", "--payoff"], input=text,
                          capture_output=True, check=True)
    yes, decided, balance, payoff = [], [], [], []
    for line in done.stdout.decode().splitlines():
        verdict, owed, month = line.split(" ")
        yes.append(verdict == "YES")
        decided.append(owed == "-")
        balance.append(0 if owed == "-" else int(owed))
        payoff.append(NEVER_PAID if month == "-" else int(month))
    return (np.array(yes, dtype=bool), np.array(decided, dtype=bool),
            np.array(balance, dtype=np.int32), np.array(payoff, dtype=np.int32))


def program_answers(text, index=None):
    """The program's --balance --payoff answers for text as the DataFrame
    loancheck.explain gives for pandas input, read from the text alone: a
    "-" is <NA>, and "NO - -" is a record the first month decided."""
    done = subprocess.run([_tool("LOANCHECK_PROGRAM"), "--balance", "--payoff"], input=text,
                          capture_output=True, check=True)
    rows = [line.split(" ") for line in done.stdout.decode().splitlines()]
    return pd.DataFrame({
        "paid_off": np.array([verdict == "YES" for verdict, _, _ in rows], dtype=bool),
        "balance": pd.array([None if owed == "-" else int(owed) for _, owed, _ in rows],
                            dtype="Int32"),
        "payoff_month": pd.array([None if month == "-" else int(month) for _, _, month in rows],
                                 dtype="Int32"),
        "decided_in_first_month": np.array([owed == "-" for _, owed, _ in rows], dtype=bool),
    }, index=index)


def program_version():
    done = subprocess.run([_tool("LOANCHECK_PROGRAM"), "--version"], capture_output=True,
                          check=True)
    return done.stdout.decode().split()[-1]


def make_records(count, seed, max_years):
    """Records at the edges of rounding from the suite's own generator, rates
    written exactly in hexadecimal."""
    return subprocess.run([_tool("LOANCHECK_MAKE_RECORDS"), str(count), str(seed),
                           str(max_years)], capture_output=True, check=True).stdout


_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]


def _strtof(token):
    return _libc.strtof(token, None)


def _clamped(token):
    return min(max(int(token), -2**31), 2**31 - 1)


_INTEGERS = ["0", "7", "-7", "+42", "00012", "1000000", "-2147483648", "2147483647",
             "2147483648", "-2147483649", "99999999999999999999", "-1234567890123"]
_RATES = ["0", "5", "5.25", ".5", "7.", "-3.75", "1e3", "2.5E-2", "-0.0", "inf", "-Infinity",
          "NaN", "0x1.8p3", "0X.Cp-2", "1e40", "1e-50",
          "3.14159265358979323846264338327950288419716939937510",
          # Just above halfway between 1 and the next binary32: rounds up.
          "1.00000005960464477539062500000000001",
          # Halfway between the largest binary32 and 2^128: rounds to infinity.
          "340282356779733661637539395458142568448"]
_SPACES = [" ", " ", " ", "  ", "\t", "\n", "\r\n", "\v", "\f"]


def varied_text(count, seed):
    """Records written every way the program reads them: signs, leading
    zeros, integers beyond 32 bits, decimals long and short, exponents,
    hexadecimal, infinities and not-a-number, and any white space, mixed
    with usual lines; four zeros are never drawn."""
    draw = random.Random(seed)

    def one_of(choices, chance, otherwise):
        return draw.choice(choices) if draw.random() < chance else otherwise

    lines = []
    while len(lines) < count:
        if draw.random() < 0.5:
            fields = [str(draw.randrange(1, 10**8)), str(draw.randrange(1, 10**6)),
                      str(draw.randrange(1, 40)), f"{draw.uniform(0, 20):.{draw.randrange(9)}f}"]
        else:
            fields = [one_of(_INTEGERS, 0.3, str(draw.randrange(-99, 10**9))),
                      one_of(_INTEGERS, 0.3, str(draw.randrange(-99, 10**9))),
                      one_of(_INTEGERS, 0.1, str(draw.randrange(-5, 120))),
                      one_of(_RATES, 0.5, f"{draw.uniform(-5, 40):.{draw.randrange(12)}g}")]
        if all(_clamped(f) == 0 for f in fields[:3]) and _strtof(fields[3].encode()) == 0:
            continue
        line = "".join(f + draw.choice(_SPACES) for f in fields)
        lines.append(line.rstrip(" ") + "\n")
    return "".join(lines).encode()


def read_independently(text):
    """The four columns of text that is records through and through, read
    token by token: integers by Python, clamped to 32 bits, and rates by
    the C library's strtof."""
    tokens = text.split()
    assert len(tokens) % 4 == 0
    rates = np.array([_strtof(token) for token in tokens[3::4]], dtype=np.float32)
    return (np.array([_clamped(t) for t in tokens[0::4]], dtype=np.int32),
            np.array([_clamped(t) for t in tokens[1::4]], dtype=np.int32),
            np.array([_clamped(t) for t in tokens[2::4]], dtype=np.int32), rates)


def generated_texts():
    """The generated texts the differential tests run on, by name."""
    return {
        "rounding edges, terms up to 100 years": lambda: make_records(scaled(20000), 1, 100),
        "rounding edges, terms up to 5 years": lambda: make_records(scaled(20000), 2, 5),
        "every way of writing a record": lambda: varied_text(scaled(20000), 3),
    }
