"""Times loancheck.judge in-process on records read from a file of text,
beside the form pandas' read_csv gives them (int64 and float64 columns), and
the import of the package. The columns are made before the clock starts.

    PYTHONPATH=build/release/python/module /usr/bin/python3 bench/python_judge.py FILE [JOBS...]

Prints the best and the median of several runs, in milliseconds."""

import statistics
import subprocess
import sys
import time


def timed(function, runs=7):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append((time.perf_counter() - start) * 1000)
    return min(times), statistics.median(times)


def main():
    import numpy as np
    import pandas as pd

    import loancheck

    path, jobs = sys.argv[1], [int(j) for j in sys.argv[2:]] or [1]
    with open(path, "rb") as file:
        columns = loancheck.parse(file.read())
    frame32 = pd.DataFrame(dict(zip(["principal", "payment", "years", "rate"], columns)))
    frame64 = frame32.astype({"principal": np.int64, "payment": np.int64, "years": np.int64,
                              "rate": np.float64})
    frame64 = frame64[~np.isnan(frame64.rate)]
    frame32 = frame32.loc[frame64.index]
    print(f"{len(frame64)} records")
    for j in jobs:
        for name, run in [
            ("arrays int32/float32", lambda: loancheck.judge(*columns, jobs=j)),
            ("frame int32/float32", lambda: loancheck.judge(frame32, jobs=j)),
            ("frame int64/float64", lambda: loancheck.judge(frame64, jobs=j)),
        ]:
            best, median = timed(run)
            print(f"jobs={j} {name}: best {best:.0f} ms, median {median:.0f} ms")
    imports = [float(subprocess.run(
        [sys.executable, "-c", "import time; t = time.perf_counter(); import loancheck; "
         "print((time.perf_counter() - t) * 1000)"],
        capture_output=True, check=True, text=True).stdout) for _ in range(10)]
    print(f"import loancheck: best {min(imports):.1f} ms, median {statistics.median(imports):.1f} ms")


main()
