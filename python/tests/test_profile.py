"""Profile reports: derived and stored as the library does, with the same
summaries, traces and pages as zorpkg, and tables of their samples."""

from __future__ import annotations

import gc
import importlib.util
import json
import pickle

import numpy as np
import pytest

import zor_package as zp
from conftest import TILE0_COUNTERS, TILE1_COUNTERS, profiled_application, run_output

CLOCK_HZ = 1_000_000_000

# Hand-computed rows: tile 0's second step runs across the wrap of its
# counter, 2^32 - 4294967200 + 500 cycles.
EXPECTED_ROWS = [
    (0, 0, zp.ProfileStepKind.Exchange, "load", "copy", TILE0_COUNTERS[0], TILE0_COUNTERS[1], 200),
    (0, 1, zp.ProfileStepKind.Compute, "matmul", "mm", TILE0_COUNTERS[1], TILE0_COUNTERS[2], 596),
    (1, 0, zp.ProfileStepKind.Exchange, "load", "copy", TILE1_COUNTERS[0], TILE1_COUNTERS[1], 50),
    (1, 1, zp.ProfileStepKind.Compute, "matmul", "mm", TILE1_COUNTERS[1], TILE1_COUNTERS[2], 1000),
    (1, 2, zp.ProfileStepKind.Idle, "wait", "", TILE1_COUNTERS[2], TILE1_COUNTERS[3], 50),
]


@pytest.fixture
def report(profiled, zorpkg, tmp_path):
    """The report zorpkg derives from the profiled package: (path, bytes)."""
    package, run = profiled
    path = tmp_path / "report.bin"
    zorpkg("profile", package, "--runtime-output", run, "--clock-hz", CLOCK_HZ, "-o", path)
    return path, path.read_bytes()


def test_derived_report_equals_zorpkg_and_round_trips(report, profiled, tmp_path):
    path, stored = report
    derived = profiled_application().profile_report(run_output(), CLOCK_HZ)
    assert derived == zp.open(profiled[0]).profile_report(bytearray(run_output()), CLOCK_HZ)
    assert derived == zp.ProfileReport.read(path) == zp.ProfileReport.read(stored)
    assert derived.to_bytes() == stored
    written = tmp_path / "written.bin"
    derived.write(written)
    assert written.read_bytes() == stored
    assert pickle.loads(pickle.dumps(derived)) == derived
    assert zp.ProfileReport(clock_hz=derived.clock_hz, tiles=derived.tiles) == derived
    with pytest.raises(AttributeError):
        derived.tiles = []  # a report does not change while its operations run without the GIL
    assert repr(derived) == "ProfileReport(clock_hz=1000000000, tiles=<2 tiles, 5 samples>)"


def test_samples_as_records(report):
    tiles = zp.ProfileReport.read(report[0]).tiles
    assert [tile.physical_tile for tile in tiles] == [0, 1]
    sample = tiles[0].samples[1]
    assert (sample.step.operation, sample.step.kind, sample.start_cycle, sample.end_cycle) == (
        "matmul", zp.ProfileStepKind.Compute, TILE0_COUNTERS[1], TILE0_COUNTERS[2])


def test_a_run_output_too_short_raises():
    with pytest.raises(zp.PackageError, match="profile binding exceeds runtime output"):
        profiled_application().profile_report(run_output()[:-1], CLOCK_HZ)


def test_to_numpy_rows_match_hand_computed_values(report):
    loaded = zp.ProfileReport.read(report[0])
    rows = loaded.to_numpy()
    del loaded  # the rows hold their own texts
    gc.collect()
    counters = ("tile", "local_index", "kind", "operation", "kernel", "start_cycle", "end_cycle", "cycles")
    assert rows.dtype.names[:len(counters)] == counters
    assert [tuple(row) for row in rows[list(counters)].tolist()] == EXPECTED_ROWS
    assert rows["cycles"].sum() == 1896
    assert np.count_nonzero(rows["kind"] == zp.ProfileStepKind.Idle) == 1
    rows["operation"][0] = "renamed"  # the table is the caller's
    assert rows[0]["operation"] == "renamed" and rows.copy()[1]["operation"] == "matmul"


@pytest.mark.skipif(importlib.util.find_spec("pandas") is None, reason="pandas is not installed")
def test_to_pandas_names_the_kinds(report):
    frame = zp.ProfileReport.read(report[0]).to_pandas()
    assert list(frame["kind"].astype(str)) == [row[2].name for row in EXPECTED_ROWS]
    assert frame.groupby("operation")["cycles"].sum().to_dict() == {"load": 250, "matmul": 1596, "wait": 50}


@pytest.mark.parametrize("options, arguments", [
    ({}, ["--top", 0]),
    ({"time_origin": "per-tile", "top": 1, "order": "mean"}, ["--time-origin", "per-tile", "--top", 1,
                                                            "--sort", "mean"]),
    ({"tiles": True}, ["--tiles", "--top", 0]),
])
def test_summary_has_the_figures_of_profile_show(report, zorpkg, options, arguments):
    path, _ = report
    # The tool indents its JSON unless asked for one line, the library's form.
    shown = zorpkg("--compact", "profile-show", path, "--json", *arguments).decode()
    loaded = zp.ProfileReport.read(path)
    assert loaded.summary_json(**options) == shown
    assert loaded.summary(**options) == json.loads(shown)


def test_trace_and_page_are_those_of_zorpkg(report, zorpkg, tmp_path):
    path, _ = report
    zorpkg("profile-show", path, "--chrome-trace", tmp_path / "zorpkg.json", "--html", tmp_path / "zorpkg.html")
    loaded = zp.ProfileReport.read(path)
    loaded.to_chrome_trace(tmp_path / "module.json")
    loaded.to_html(tmp_path / "module.html")
    assert (tmp_path / "module.json").read_bytes() == (tmp_path / "zorpkg.json").read_bytes()
    assert (tmp_path / "module.html").read_bytes() == (tmp_path / "zorpkg.html").read_bytes()


@pytest.mark.parametrize("options, named", [
    ({"time_origin": "local"}, "time_origin"),
    ({"time_origin": "per-tile\ud800"}, "time_origin"),
    ({"order": "size"}, "order"),
    ({"order": "mean\x00"}, "order"),
])
def test_bad_options_raise_value_error(report, options, named):
    loaded = zp.ProfileReport.read(report[0])
    with pytest.raises(ValueError, match=named):
        loaded.summary(**options)
