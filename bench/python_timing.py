"""What the Python benchmarks share: the timing of an operation and the
module of a build folder."""

from __future__ import annotations

import sys
import time
from pathlib import Path


def best_seconds(operation, runs: int) -> float:
    """The shortest of `runs` timings of `operation()`: the run least disturbed
    by the rest of the machine."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        operation()
        best = min(best, time.perf_counter() - start)
    return best


def arguments() -> tuple[Path, bool]:
    """The build folder of the command line, with its Python module made
    importable, and whether --quick was given."""
    build = Path(sys.argv[1])
    sys.path.insert(0, str(build / "python"))
    return build, "--quick" in sys.argv[2:]
