"""Profile samples as numpy and pandas tables."""

from __future__ import annotations

import typing

import numpy as np

if typing.TYPE_CHECKING:
    import pandas

# One row per sample, in report order (tile by tile, then step by step).
# `kind` holds a ProfileStepKind value, `cycles` the wrapping difference of
# the two counters. The timeline columns place the sample on the run's time
# axis: `timeline_start` and `timeline_end` in cycles after the origin,
# `start_ns` and `end_ns` the same in nanoseconds (NaN without a clock
# rate); a `suspect` sample (its counter went backward) lasts no time there
# unless counted.
PROFILE_DTYPE = np.dtype({
    "names": ["tile", "local_index", "kind", "operation", "kernel", "start_cycle", "end_cycle", "cycles",
              "phase", "epoch", "timeline_start", "timeline_end", "start_ns", "end_ns", "suspect"],
    "formats": ["<u4", "<u4", "u1", "O", "O", "<u4", "<u4", "<u4",
                "<u4", "<u4", "<u8", "<u8", "<f8", "<f8", "?"],
    "offsets": [16, 20, 36, 0, 8, 24, 28, 32, 40, 44, 48, 56, 64, 72, 80],
    "itemsize": 88,
})


def to_pandas(samples: np.ndarray) -> pandas.DataFrame:
    """A DataFrame of the rows of `samples`, with the step kind by name."""
    import pandas  # optional: only those who ask for a frame need it

    from ._native import ProfileStepKind

    frame = pandas.DataFrame(samples)
    names = [kind.name for kind in ProfileStepKind]
    frame["kind"] = pandas.Categorical.from_codes(frame["kind"], categories=names)
    return frame
