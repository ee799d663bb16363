"""loancheck.judge and loancheck.explain mapped over the partitions of a
Dask frame read from CSV shards, on the worker processes of a local
cluster, against the program on the same records as text."""

import glob
import logging
import os
import pathlib

import numpy as np
import pandas as pd
import pytest

import loancheck
from conftest import NEVER_PAID, make_records, program_explanations, run_program, scaled

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
# Debian's distributed starts its event loop in a way its tornado warns of.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

SHARDS = 8

# The meta doc/python.md tells the caller to pass.
JUDGE_META = ("paid_off", bool)
EXPLAIN_META = {"paid_off": bool, "balance": "Int32", "payoff_month": "Int32",
                "decided_in_first_month": bool}


@pytest.fixture(scope="module")
def shards(tmp_path_factory):
    """Generated records as CSV shards, with a loan number and a column the
    module ignores, and the same records as the program's text, in the
    shards' order."""
    principal, payment, years, rate = loancheck.parse(make_records(scaled(2_000_000), 9, 100))
    # read_csv takes "nan" for a gap, not a rate: those records stay out.
    kept = ~np.isnan(rate)
    loan = np.arange(kept.sum())
    frame = pd.DataFrame({"loan": loan, "principal": principal[kept], "payment": payment[kept],
                          "years": years[kept], "rate": rate[kept],
                          "grade": np.array(list("ABCD"))[loan % 4]})
    folder = tmp_path_factory.mktemp("shards")
    cuts = np.linspace(0, len(frame), SHARDS + 1).astype(int)
    for number, (start, end) in enumerate(zip(cuts, cuts[1:])):
        # Nine digits give back every binary32 rate, through float64 too.
        frame.iloc[start:end].to_csv(folder / f"loans-{number}.csv", index=False, float_format="%.9g")
    paths = sorted(glob.glob(str(folder / "loans-*.csv")))
    lines = [" ".join(line.split(",")[1:5]) for path in paths
             for line in pathlib.Path(path).read_text(encoding="ascii").splitlines()[1:]]
    return str(folder / "loans-*.csv"), ("\n".join(lines) + "\n").encode()


@pytest.fixture(scope="module")
def client():
    """Two worker processes of one thread each, which find the module by
    this process's PYTHONPATH; all of it closed at the end."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster) as connected:
            yield connected


def test_workers_are_processes_with_this_module(client):
    seen = client.run(lambda: (os.getpid(), loancheck.__file__))
    assert len(seen) == 2
    assert all(pid != os.getpid() and path == loancheck.__file__ for pid, path in seen.values())


def read(pattern):
    """The shards in blocks smaller than a shard, so that a shard is cut in
    partitions too, indexed by the loan: read_csv's own index starts again
    at 0 in each block, where a result given another index would not show."""
    frame = dd.read_csv(pattern, blocksize=os.path.getsize(glob.glob(pattern)[0]) // 3)
    assert frame.npartitions > SHARDS
    return frame.set_index("loan", sorted=True)


def test_judge_over_partitions_is_the_program(client, shards):
    pattern, text = shards
    frame = read(pattern)
    paid_off = frame.map_partitions(loancheck.judge, meta=JUDGE_META)
    got = client.compute(paid_off).result()
    assert (got.name, got.dtype) == (paid_off.name, paid_off.dtype) == JUDGE_META
    assert got.index.equals(client.compute(frame.index).result())
    verdicts = run_program(text)[0]
    assert len(got) == len(verdicts) == len(text.splitlines())
    differ = np.flatnonzero(got.to_numpy() != verdicts)
    assert differ.size == 0, [text.splitlines()[i] for i in differ[:10]]


def test_explain_over_partitions_is_the_programs(client, shards):
    pattern, text = shards
    frame = read(pattern)
    explained = frame.map_partitions(loancheck.explain, meta=EXPLAIN_META)
    got = client.compute(explained).result()
    assert got.dtypes.equals(explained.dtypes)
    yes, decided, balance, payoff = program_explanations(text)
    expected = pd.DataFrame({
        "paid_off": yes,
        "balance": pd.arrays.IntegerArray(balance, decided),
        "payoff_month": pd.arrays.IntegerArray(payoff, decided | (payoff == NEVER_PAID)),
        "decided_in_first_month": decided}, index=client.compute(frame.index).result())
    pd.testing.assert_frame_equal(got, expected)
