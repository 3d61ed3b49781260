"""Profiles of many runs as a Dask DataFrame, read where the data is.

Importing this module needs nothing beyond zor_package; read_reports needs
Dask (Debian's python3-dask, and python3-distributed for a cluster). On a
distributed scheduler the workers read the report files themselves, so the
files must be at the same paths on every worker and zor_package importable
there.
"""

from __future__ import annotations

import os
import typing
import collections.abc as _abc  # as a private name, so that the module exports no type names

from ._native import ProfileReport
from ._runs import read_report_frame, report_paths, run_labels

if typing.TYPE_CHECKING:
    import dask.dataframe


def read_reports(paths_or_glob: str | os.PathLike[str] | _abc.Iterable[str | os.PathLike[str]], *,
                 labels: _abc.Iterable[str] | None = None) -> dask.dataframe.DataFrame:
    """A Dask DataFrame of the samples of many report files, one partition per report.

    `paths_or_glob` is a glob pattern ("nightly/*.rep", matched in sorted
    order; one that matches nothing raises FileNotFoundError) or a list of
    paths. The columns are those of zor_package.read_reports: `run` (the
    file's path below the folder the paths share, or the matching entry of
    `labels`) and the columns of ProfileReport.to_pandas().
    """
    import dask
    import dask.dataframe

    paths = report_paths(paths_or_glob)
    names = run_labels(paths, labels)
    meta = ProfileReport().to_pandas()
    meta.insert(0, "run", "")
    parts = [dask.delayed(read_report_frame)(path, name) for path, name in zip(paths, names)]
    # A frame, as its meta is (Dask types the result as a frame or a series).
    return typing.cast("dask.dataframe.DataFrame", dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False))
