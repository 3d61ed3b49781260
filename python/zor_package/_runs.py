"""Profiles of many runs as one table, and two runs compared."""

from __future__ import annotations

import errno
import glob
import json
import os
import typing
import collections.abc as _abc  # as a private name, so that the module exports no type names

from ._native import ProfileReport, _comparison_json

if typing.TYPE_CHECKING:
    import pandas


def compare(base: ProfileReport, new: ProfileReport, *, include_suspect: bool = False,
            min_cycles: int = 100) -> pandas.DataFrame:
    """The rows of `zorpkg profile-diff --json` for two reports as a pandas DataFrame.

    One row per figure: the run's elapsed, work and wait cycles first, then
    every kind, operation, kernel, tile and phase, with base and new steps
    and cycles, delta_cycles, delta_percent (NaN without a base) and status
    ("same", "slower", "faster", "added", "removed"). Each report is on its
    own time origin, so a later start counter is no difference. Changes of
    fewer than `min_cycles` cycles are noise: such a row is the "same".
    """
    import pandas  # optional: only those who ask for a frame need it

    document = json.loads(_comparison_json(base, new, include_suspect=include_suspect, min_cycles=min_cycles))
    frame = pandas.DataFrame(document["rows"])
    frame["delta_percent"] = frame["delta_percent"].astype("float64")
    return frame


def read_report_frame(path: str | os.PathLike[str], run: str) -> pandas.DataFrame:
    """The samples of the report file at `path` with a `run` column."""
    frame = ProfileReport.read(path).to_pandas()
    frame.insert(0, "run", run)
    return frame


def report_paths(paths_or_glob: str | os.PathLike[str] | _abc.Iterable[str | os.PathLike[str]]) -> list[str]:
    """The paths named: a glob pattern's matches in sorted order, or the list given.

    A pattern that matches nothing raises FileNotFoundError naming it, as a
    missing file does: an empty table would pass for a night without runs.
    """
    if isinstance(paths_or_glob, (str, os.PathLike)):
        pattern = os.fspath(paths_or_glob)
        matched = sorted(glob.glob(pattern))
        if not matched:
            raise FileNotFoundError(errno.ENOENT, "no report file matches the pattern", pattern)
        return matched
    return [os.fspath(path) for path in paths_or_glob]


def run_labels(paths: _abc.Sequence[str], labels: _abc.Iterable[str] | None) -> list[str]:
    """The caller's labels, or each file's path below the folder all the paths share.

    Files of the same name in different folders ("d1/run.rep", "d2/run.rep")
    stay two runs; files of one folder are labelled by their names.
    """
    if labels is None:
        if not paths:
            return []
        absolute = [os.path.abspath(path) for path in paths]
        shared = os.path.commonpath([os.path.dirname(path) for path in absolute])
        return [os.path.relpath(path, shared) for path in absolute]
    chosen = list(labels)
    if len(chosen) != len(paths):
        raise ValueError(f"{len(chosen)} labels for {len(paths)} reports")
    return chosen


def read_reports(paths_or_glob: str | os.PathLike[str] | _abc.Iterable[str | os.PathLike[str]], *,
                 labels: _abc.Iterable[str] | None = None) -> pandas.DataFrame:
    """One pandas DataFrame of the samples of many report files.

    `paths_or_glob` is a glob pattern ("nightly/*.rep", matched in sorted
    order; one that matches nothing raises FileNotFoundError) or a list of
    paths. The rows of each report's to_pandas() come in that order, with a
    first column `run`: the file's path below the folder the paths share
    (its name, when they share the folder), or the matching entry of
    `labels`.
    """
    import pandas

    listed = report_paths(paths_or_glob)
    names = run_labels(listed, labels)
    frames = [read_report_frame(path, name) for path, name in zip(listed, names)]
    if not frames:
        frame = ProfileReport().to_pandas()
        frame.insert(0, "run", "")
    else:
        frame = pandas.concat(frames, ignore_index=True)
    return frame
