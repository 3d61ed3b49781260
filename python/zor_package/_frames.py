"""Profile samples as numpy and pandas tables."""

from __future__ import annotations

import numpy as np

# One row per sample, in report order (tile by tile, then step by step).
# `kind` holds a ProfileStepKind value, `cycles` the wrapping difference of
# the two counters. The fields are laid out without padding between them.
PROFILE_DTYPE = np.dtype({
    "names": ["tile", "local_index", "kind", "operation", "kernel", "start_cycle", "end_cycle", "cycles"],
    "formats": ["<u4", "<u4", "u1", "O", "O", "<u4", "<u4", "<u4"],
    "offsets": [16, 20, 36, 0, 8, 24, 28, 32],
    "itemsize": 40,
})


def to_pandas(samples: np.ndarray):
    """A DataFrame of the rows of `samples`, with the step kind by name."""
    import pandas  # optional: only those who ask for a frame need it

    from ._native import ProfileStepKind

    frame = pandas.DataFrame(samples)
    names = [kind.name for kind in ProfileStepKind]
    frame["kind"] = pandas.Categorical.from_codes(frame["kind"], categories=names)
    return frame
