# The package's types, for type checkers: what __init__.py defines and
# re-exports, NumPy and pandas named only here.
import os
from typing import BinaryIO, NamedTuple, Sequence, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

__version__: str
NEVER_PAID: int

_Integers = int | np.integer | Sequence[object] | npt.NDArray[np.integer] | npt.NDArray[np.floating] | pd.Series
_Reals = float | int | np.number | Sequence[object] | npt.NDArray[np.number] | pd.Series

class Explanation(NamedTuple):
    paid_off: npt.NDArray[np.bool_] | bool
    balance: np.ma.MaskedArray | int | None
    payoff_month: np.ma.MaskedArray | int | None
    decided_in_first_month: npt.NDArray[np.bool_] | bool

def parse(
    source: str | bytes | bytearray | memoryview | os.PathLike[str] | os.PathLike[bytes] | BinaryIO,
) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int32], npt.NDArray[np.int32],
           npt.NDArray[np.float32]]: ...
@overload
def judge(principal: pd.DataFrame, *, jobs: int = ...) -> pd.Series: ...
@overload
def judge(principal: int | np.integer, payment: int | np.integer, years: int | np.integer,
          annual_rate: float | int | np.number, *, jobs: int = ...) -> bool: ...
@overload
def judge(principal: _Integers, payment: _Integers, years: _Integers, annual_rate: _Reals, *,
          jobs: int = ...) -> npt.NDArray[np.bool_] | pd.Series: ...
@overload
def explain(principal: pd.DataFrame, *, jobs: int = ...) -> pd.DataFrame: ...
@overload
def explain(principal: _Integers, payment: _Integers, years: _Integers, annual_rate: _Reals, *,
            jobs: int = ...) -> Explanation | pd.DataFrame: ...
