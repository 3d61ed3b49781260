"""What an application can do beyond holding its fields.

Each operation hands the application to the library, which works on its own
copy of the model: the fields are read once per call, so a change made
before the call counts and one made afterwards does not.
"""

from __future__ import annotations

import os

from ._errors import RuleFailures as _RuleFailures  # a private name: the module exports no type names


class ApplicationMethods:
    """Operations of Application, mixed into the record class."""

    __slots__ = ()

    def validate(self) -> None:
        """Applies every package rule in order; raises PackageError (kind
        "Invalid", with the element's location and a detail) for the first
        one the application breaks."""
        from . import _native
        _native.validate(self)

    def warnings(self) -> list:
        """What looks wrong without breaking a rule, as PackageWarning
        objects in the order the checks find them."""
        from . import _native
        return _native.warnings(self)

    def rule_failures(self, max_count: int | None = None) -> _RuleFailures:
        """Every package rule the application breaks, as PackageError
        objects (kind "Invalid", with location and detail) in the order
        validate() checks, so that the first is the one validate() raises:
        at most `max_count` of them (None: all), in a RuleFailures list whose
        `total` counts every one. Empty for an application that breaks none."""
        from . import _native
        return _native.rule_failures(self, max_count)

    def to_bytes(self) -> bytes:
        """Validates, then returns the package file's bytes."""
        from . import _native
        return _native.to_bytes(self)

    def write(self, path: str | os.PathLike) -> None:
        """Validates, then writes the package to `path`, replacing a regular
        file atomically: on any failure the old file stays as it was."""
        from . import _native
        _native.write(self, path)

    def to_json(self) -> str:
        """The JSON form of `zorpkg dump`, byte for byte."""
        from . import _native
        return _native.to_json(self)

    @classmethod
    def from_json(cls, text: str | bytes):
        """The application that JSON in the form of `zorpkg pack` describes,
        not validated. A fault in the JSON, bytes that are not UTF-8 among
        them, raises PackageError naming its path or its line and column."""
        from . import _native
        return _native.from_json(text)

    def tile_image(self, physical_tile: int):
        """The initial memory image of one tile as a new uint8 array,
        starting at the tile's lowest segment address."""
        from . import _native
        return _native.tile_image(self, physical_tile)

    def extract(self, binding: str, runtime_output=None):
        """The bytes of the binding named `binding` as an array of its dtype
        and shape: an input or weight from the tile images, an output from
        `runtime_output`, the run's output buffer (bytes-like)."""
        from . import _native
        return _native.extract(self, binding, runtime_output)

    def memory_map(self):
        """Every tile's ranges as a pandas DataFrame (needs pandas): tile,
        start, end, kind, name, record, slice. See zorpkg map."""
        from . import _native
        return _native.memory_map(self)

    def memory_use(self):
        """One row per tile as a pandas DataFrame (needs pandas): bytes used
        and free, the largest free block, the bytes of each kind."""
        from . import _native
        return _native.memory_use(self)

    def profile_report(self, run_output, clock_hz: int):
        """The cycle profile of a run, from its output buffer (bytes-like:
        the output bindings one after another), at `clock_hz`."""
        from . import _native
        return _native.profile_report(self, run_output, clock_hz)


from ._records import Record  # noqa: E402  (after the mixin it completes)


class ApplicationRecord(ApplicationMethods, Record):
    """Base of the Application record class: its fields and its operations."""

    __slots__ = ()
