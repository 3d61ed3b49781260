"""The exception that every failing operation of zor_package raises."""

from __future__ import annotations


class PackageError(Exception):
    """A package or profile report that cannot be read, written or used.

    The message (``str(error)``) is the library's description of the failure,
    fixed per kind of failure, so callers may compare it. ``kind`` names the
    kind: ``"Capnp"`` (malformed message), ``"Io"`` (the file itself),
    ``"Utf8"`` (a text that is not UTF-8), ``"SchemaEnum"`` (an enumerator the
    schema does not define) or ``"Invalid"`` (a broken rule). ``location`` is
    a JSON pointer to the offending element (``"/tiles/1/physical_tile"``),
    empty when the error concerns the input as a whole; ``detail`` gives the
    offending values. ``errno`` is the operating system's error number of an
    ``"Io"`` error, when there is one, and None otherwise.
    """

    def __init__(self, description: str, kind: str = "Invalid", location: str = "", detail: str = "",
                 errno: int | None = None) -> None:
        super().__init__(description)
        self.description = description
        self.kind = kind
        self.location = location
        self.detail = detail
        self.errno = errno

    def __reduce__(self):
        return (type(self), (self.description, self.kind, self.location, self.detail, self.errno))

    def __repr__(self) -> str:
        return (f"PackageError({self.description!r}, kind={self.kind!r}, location={self.location!r}, "
                f"detail={self.detail!r})")
