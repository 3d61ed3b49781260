"""Reports read on the workers of a two-process local cluster agree with
pandas on one machine. Run apart from the other tests (ctest python.dask):
starting worker processes is slow and exercises no memory handling of ours."""

from __future__ import annotations

import importlib.util

import pytest

import zor_package as zp
import zor_package.dask

pytestmark = pytest.mark.skipif(importlib.util.find_spec("distributed") is None,
                                reason="python3-distributed is not installed")

Kind = zp.ProfileStepKind


def report_of_run(run):
    """A small run whose kernel "mm" takes 100 + run cycles on each of its two tiles."""
    tiles = []
    for physical_tile in (0, 1):
        samples, counter = [], 1000 * run
        for index, (kernel, kind, cycles) in enumerate(
                [("mm", Kind.Compute, 100 + run), ("xchg", Kind.Exchange, 40 + physical_tile), ("barrier", Kind.Synchronization, 10)]):
            step = zp.ProfileStep(local_index=index, operation=kernel, kernel=kernel, kind=kind)
            samples.append(zp.CycleSample(step=step, start_cycle=counter, end_cycle=counter + cycles))
            counter += cycles
        tiles.append(zp.TileProfile(physical_tile=physical_tile, samples=samples))
    return zp.ProfileReport(clock_hz=1_000_000, tiles=tiles)


def test_per_kernel_totals_on_a_local_cluster_equal_pandas(tmp_path):
    from distributed import Client, LocalCluster

    for run in range(20):
        report_of_run(run).write(tmp_path / f"run{run:02}.rep")
    pattern = str(tmp_path / "*.rep")
    expected = zp.read_reports(sorted(tmp_path.glob("*.rep"))).groupby(["run", "kernel"], observed=True)["cycles"].sum()

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster):
        frame = zor_package.dask.read_reports(pattern)
        assert frame.npartitions == 20
        totals = frame.groupby(["run", "kernel"])["cycles"].sum().compute()

    totals.index = totals.index.set_levels(totals.index.levels[0].astype(str), level=0)
    assert totals.sort_index().to_dict() == {(str(run), kernel): value for (run, kernel), value in expected.items()}
    assert totals[("run07.rep", "mm")] == 2 * 107


def test_readme_fleet_question_runs_as_written(tmp_path):
    """The README's profiling commands, then its question of which kernels
    moved, saved as fleet.py and run in the same folder as the README says."""
    import os
    import subprocess
    import sys

    from readme_blocks import section_blocks

    tool = os.environ.get("ZORPKG")
    if not tool:
        pytest.skip("ZORPKG does not name the zorpkg tool")
    environment = dict(os.environ, PATH=os.path.dirname(os.path.abspath(tool)) + os.pathsep + os.environ["PATH"])
    subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(section_blocks("Profiling", "sh"))], cwd=tmp_path,
                   env=environment, check=True, stdout=subprocess.DEVNULL)
    (tmp_path / "fleet.py").write_text(section_blocks("Profiling", "python")[-1], encoding="utf-8")
    done = subprocess.run([sys.executable, "fleet.py"], cwd=tmp_path, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    # The table's first kernel is the one the second run made slower.
    first = done.stdout.splitlines()[2].split()
    assert first[0] == "mm_f16" and float(first[-1]) > 0, done.stdout
