"""The memory map of every tile as pandas frames."""

from __future__ import annotations

import typing

if typing.TYPE_CHECKING:
    import pandas

# The kinds of range, in the library's order: the codes of the `kind` column.
MEMORY_KINDS = ["data", "zero", "input", "output", "weight", "region", "symbol", "free"]


def ranges_frame(columns: dict) -> pandas.DataFrame:
    """A DataFrame of every tile's ranges, the kind by name."""
    import pandas  # optional: only those who ask for a frame need it

    frame = pandas.DataFrame(columns)
    frame["kind"] = pandas.Categorical.from_codes(frame["kind"], categories=MEMORY_KINDS)
    return frame


def use_frame(columns: dict) -> pandas.DataFrame:
    """A DataFrame of one row per tile."""
    import pandas

    return pandas.DataFrame(columns)
