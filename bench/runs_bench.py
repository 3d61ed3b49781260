"""Speed of reading many profile reports into one table, as ratios to the
plain path measured in the same run: read_reports against reading each
report to pandas one by one, and the Dask reader on a local cluster of two
worker processes against read_reports, per report.

    python3 bench/runs_bench.py BUILD_DIR [--quick]
"""

from __future__ import annotations

import tempfile
from pathlib import Path

from python_timing import arguments, best_seconds


def report_of(zp, run: int, tiles: int, steps: int):
    kinds = list(zp.ProfileStepKind)
    plans = []
    for tile in range(tiles):
        samples, counter = [], 4_294_000_000 + tile * 7 + run
        for index in range(steps):
            cycles = 100 + (index * 7919 + tile * 104729 + run) % 5000
            step = zp.ProfileStep(local_index=index, phase=index // 50, operation=f"layer{index // 10}.op{index % 10}",
                                  kind=kinds[index % 4], kernel=f"kernel_{index % 37}")
            samples.append(zp.CycleSample(step=step, start_cycle=counter % 2**32, end_cycle=(counter + cycles) % 2**32))
            counter += cycles
        plans.append(zp.TileProfile(physical_tile=tile, samples=samples))
    return zp.ProfileReport(clock_hz=1_850_000_000, tiles=plans)


def main() -> None:
    _, quick = arguments()
    import pandas
    import zor_package as zp
    import zor_package.dask
    from distributed import Client, LocalCluster

    reports, tiles, steps = 20, (16 if quick else 147), 1000
    with tempfile.TemporaryDirectory() as folder:
        paths = [Path(folder) / f"run{run:02}.rep" for run in range(reports)]
        for run, path in enumerate(paths):
            report_of(zp, run, tiles, steps).write(path)

        def one_by_one():
            frames = []
            for path in paths:
                frame = zp.ProfileReport.read(path).to_pandas()
                frame.insert(0, "run", path.name)
                frames.append(frame)
            return pandas.concat(frames, ignore_index=True)

        plain = best_seconds(one_by_one, 3)
        together = best_seconds(lambda: zp.read_reports(paths), 3)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster):
            distributed = best_seconds(lambda: zor_package.dask.read_reports(paths).groupby("kernel")["cycles"]
                                       .sum().compute(), 3)
        single = best_seconds(lambda: zp.read_reports(paths).groupby("kernel")["cycles"].sum(), 3)
    print(f"{reports} reports of {tiles} tiles x {steps} steps")
    print(f"read_reports: {together:.3f} s, one by one {plain:.3f} s, ratio {together / plain:.3f} (target <= 1.3)")
    print(f"dask on 2 local workers, per-kernel totals: {distributed:.3f} s, single process {single:.3f} s, "
          f"ratio {distributed / single:.3f} (target <= 1.5)")


if __name__ == "__main__":
    main()
