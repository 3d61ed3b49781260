"""Runs side by side: the timeline columns, a comparison of two runs and many
reports in one table, agreeing with zorpkg."""

from __future__ import annotations

import importlib.util
import json
import math

import numpy as np
import pytest

import zor_package as zp

needs_pandas = pytest.mark.skipif(importlib.util.find_spec("pandas") is None, reason="pandas is not installed")

Kind = zp.ProfileStepKind


def tile(physical_tile, first_counter, steps):
    samples = []
    counter = first_counter
    for index, (operation, kernel, kind, cycles) in enumerate(steps):
        step = zp.ProfileStep(local_index=index, operation=operation, kernel=kernel, kind=kind)
        samples.append(zp.CycleSample(step=step, start_cycle=counter, end_cycle=(counter + cycles) % 2**32))
        counter = (counter + cycles) % 2**32
    return zp.TileProfile(physical_tile=physical_tile, samples=samples)


def two_runs():
    """Tile 1's matmul 60 % slower, counters started later, one operation more on tile 0."""
    same = [("matmul", "mm", Kind.Compute, 100), ("gather", "xchg", Kind.Exchange, 50),
            ("sync", "barrier", Kind.Synchronization, 50)]
    base = zp.ProfileReport(clock_hz=1_000_000, tiles=[tile(0, 1000, same), tile(1, 1000, same)])
    new = zp.ProfileReport(clock_hz=1_000_000, tiles=[
        tile(0, 5_001_000, [same[0], same[1], ("sync", "barrier", Kind.Synchronization, 60),
                            ("scale", "sc", Kind.Compute, 20)]),
        tile(1, 5_001_000, [("matmul", "mm", Kind.Compute, 160), same[1],
                            ("sync", "barrier", Kind.Synchronization, 10)])])
    return base, new


def test_timeline_columns_unwrap_counters_and_leave_suspect_steps_out():
    report = zp.ProfileReport(clock_hz=2_000_000_000, tiles=[
        tile(3, 2**32 - 100, [("a", "k", Kind.Compute, 300), ("b", "k", Kind.Compute, 2**32 - 56),
                              ("c", "k", Kind.Idle, 40)])])
    rows = report.to_numpy()
    assert rows["start_cycle"].tolist() == [2**32 - 100, 200, 144]
    assert rows["timeline_start"].tolist() == [0, 300, 300]
    assert rows["timeline_end"].tolist() == [300, 300, 340]
    assert rows["suspect"].tolist() == [False, True, False]
    assert rows["end_ns"].tolist() == [150.0, 150.0, 170.0]
    counted = report.to_numpy(include_suspect=True)
    assert counted["timeline_end"][1] == 300 + 2**32 - 56
    assert math.isnan(zp.ProfileReport(tiles=report.tiles).to_numpy()["start_ns"][0])


@needs_pandas
def test_compare_gives_the_rows_of_profile_diff(zorpkg, tmp_path):
    base, new = two_runs()
    frame = zp.compare(base, new)
    rows = frame.set_index(["group", "name"])
    assert rows.loc[("run", "elapsed"), "delta_cycles"] == 30
    assert rows.loc[("kernel", "mm"), ["base_cycles", "new_cycles"]].tolist() == [200, 260]
    assert rows.loc[("tile", "1"), "delta_percent"] == pytest.approx(40.0)
    assert rows.loc[("operation", "scale"), "status"] == "added"
    assert math.isnan(rows.loc[("operation", "scale"), "delta_percent"])

    base.write(tmp_path / "base.rep")
    new.write(tmp_path / "new.rep")
    cli = json.loads(zorpkg("profile-diff", tmp_path / "base.rep", tmp_path / "new.rep", "--json", "--top", "0"))
    assert [(row["group"], row["name"], row["delta_cycles"]) for row in cli["rows"]] == list(
        zip(frame["group"], frame["name"], frame["delta_cycles"]))


@needs_pandas
def test_read_reports_labels_each_run(tmp_path):
    base, new = two_runs()
    paths = [tmp_path / "base.rep", tmp_path / "new.rep"]
    base.write(paths[0])
    new.write(paths[1])
    frame = zp.read_reports(paths)
    assert frame["run"].tolist() == ["base.rep"] * 6 + ["new.rep"] * 7
    totals = frame[frame["kernel"] == "mm"].groupby("run", observed=True)["cycles"].sum()
    assert totals.to_dict() == {"base.rep": 200, "new.rep": 260}
    labelled = zp.read_reports(paths, labels=["monday", "tuesday"])
    assert labelled["run"].iloc[-1] == "tuesday"
    with pytest.raises(ValueError):
        zp.read_reports(paths, labels=["one"])
    assert np.array_equal(zp.read_reports([]).columns, frame.columns)


@needs_pandas
def test_runs_keep_their_identity_across_folders_and_globs(tmp_path):
    base, new = two_runs()
    for folder, report in (("d1", base), ("d2", new)):
        (tmp_path / folder).mkdir()
        report.write(tmp_path / folder / "run.rep")
    paths = [tmp_path / "d1" / "run.rep", tmp_path / "d2" / "run.rep"]
    by_list = zp.read_reports(paths)
    assert sorted(set(by_list["run"])) == ["d1/run.rep", "d2/run.rep"]
    totals = by_list[by_list["kernel"] == "mm"].groupby("run", observed=True)["cycles"].sum()
    assert totals.to_dict() == {"d1/run.rep": 200, "d2/run.rep": 260}

    by_glob = zp.read_reports(str(tmp_path / "d*" / "*.rep"))
    assert by_glob["run"].tolist() == by_list["run"].tolist()

    readers = [zp.read_reports]
    if importlib.util.find_spec("dask") is not None:
        import zor_package.dask
        readers.append(zor_package.dask.read_reports)
    missing = str(tmp_path / "night*.rep")
    for read in readers:
        with pytest.raises(FileNotFoundError) as raised:
            read(missing)
        assert raised.value.filename == missing
        assert missing in str(raised.value)
