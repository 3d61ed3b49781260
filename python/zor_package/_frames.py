"""Profile samples as numpy and pandas tables."""

from __future__ import annotations

import numpy as np

# One row per sample, in report order (tile by tile, then step by step).
# `kind` holds a ProfileStepKind value, `cycles` the wrapping difference of
# the two counters.
PROFILE_DTYPE = np.dtype([
    ("tile", "<u4"),
    ("local_index", "<u4"),
    ("kind", "u1"),
    ("operation", "O"),
    ("kernel", "O"),
    ("start_cycle", "<u4"),
    ("end_cycle", "<u4"),
    ("cycles", "<u4"),
], align=True)


def to_pandas(samples: np.ndarray):
    """A DataFrame of the rows of `samples`, with the step kind by name."""
    import pandas  # optional: only those who ask for a frame need it

    from ._native import ProfileStepKind

    frame = pandas.DataFrame(samples)
    names = [kind.name for kind in ProfileStepKind]
    frame["kind"] = pandas.Categorical.from_codes(frame["kind"], categories=names)
    return frame
