"""Speed of the Python module against the same work done in C++, measured in
the same run: zor_python_counterpart writes the packages, times the library
directly and prints its times; this script times the module on the same
files and prints each as a ratio.

    python3 bench/python_bench.py BUILD_DIR [--quick]
"""

from __future__ import annotations

import ctypes
import json
import subprocess
import tempfile
from pathlib import Path

from python_timing import arguments, best_seconds


def main() -> None:
    # As in zor_python_counterpart: the same allocator settings on both sides,
    # so that every block of tile data comes fresh from the system in each run.
    M_MMAP_THRESHOLD = -3
    ctypes.CDLL(None).mallopt(M_MMAP_THRESHOLD, 64 << 10)
    build, quick = arguments()
    import zor_package as zp

    with tempfile.TemporaryDirectory() as folder:
        counterpart = subprocess.run(
            [str(build / "bench" / "zor_python_counterpart"), folder, *(["--quick"] if quick else [])],
            check=True, capture_output=True, text=True)
        cxx = json.loads(counterpart.stdout)
        folder = Path(folder)

        data_heavy = folder / "data-heavy.pkg"
        rows = [("open + tile image of one tile (data-heavy package)",
                 best_seconds(lambda: zp.open(data_heavy).tile_image(0), 50), cxx["open_tile_image"],
                 "the same in C++", "<= 1.2"),
                ("open + extract of one 600 KiB weight (data-heavy package)",
                 best_seconds(lambda: zp.open(data_heavy).extract("w"), 50), cxx["open_extract"], "the same in C++",
                 "<= 1.2")]

        report = zp.open(folder / "profiled.pkg").profile_report((folder / "run.bin").read_bytes(), cxx["clock_hz"])
        rows.append((f"ProfileReport.to_numpy(), {len(report.to_numpy()):,} samples",
                     best_seconds(report.to_numpy, 3), cxx["derive_profile"], "C++ derivation of the report",
                     "<= 2"))

    print("| operation | time | floor | time / floor | target |")
    print("|---|---|---|---|---|")
    for operation, seconds, floor, floor_name, target in rows:
        print(f"| {operation} | {seconds:.4f} s | {floor:.4f} s {floor_name} | {seconds / floor:.3f} | {target} |")


if __name__ == "__main__":
    main()
