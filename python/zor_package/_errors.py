"""The exceptions that the failing operations of zor_package raise."""

from __future__ import annotations

import errno as _errno
import os as _os


class PackageError(Exception):
    """A package or profile report that cannot be read, written or used.

    ``description`` is the library's description of the failure, fixed per
    kind of failure, so callers may compare it. The message (``str(error)``)
    is the description, followed by the file's name when the error concerns
    one, as OSError's message names it (``"truncated: the message declares
    336 bytes, the file holds 40: 'night3.rep'"``), so that the failure of
    one file among many says which. ``kind`` names the kind: ``"Capnp"``
    (malformed message in bytes; a file's is ``"Invalid"``, told in the
    words zorpkg uses for it), ``"Io"`` (the file itself),
    ``"Utf8"`` (a text that is not UTF-8), ``"SchemaEnum"`` (an enumerator the
    schema does not define) or ``"Invalid"`` (a broken rule). ``location`` is
    a JSON pointer to the offending element (``"/tiles/1/physical_tile"``),
    empty when the error concerns the input as a whole; ``detail`` gives the
    offending values. ``errno`` is the operating system's error number of an
    ``"Io"`` error, when there is one, and None otherwise. ``filename`` is
    the path of the file that was being read or written, as it was given,
    and None when the failure concerns no file.
    """

    def __init__(self, description: str, kind: str = "Invalid", location: str = "", detail: str = "",
                 errno: int | None = None, filename: str | None = None) -> None:
        super().__init__(description)
        self.description = description
        self.kind = kind
        self.location = location
        self.detail = detail
        self.errno = errno
        self.filename = filename

    def __reduce__(self):
        return (type(self), (self.description, self.kind, self.location, self.detail, self.errno, self.filename))

    def __str__(self) -> str:
        if self.filename is None:
            return self.description
        return f"{self.description}: {self.filename!r}"

    def __repr__(self) -> str:
        return (f"{type(self).__name__}({self.description!r}, kind={self.kind!r}, location={self.location!r}, "
                f"detail={self.detail!r})")


class PackageOSError(PackageError, OSError):  # type: ignore[misc]  # errno may be None in the base
    """A PackageError about a file that the operating system refused: also an
    OSError with ``errno``, ``strerror`` and ``filename``, so that
    ``except OSError`` catches it as it catches the failures of Python's own
    file functions, and prints as they do (``"[Errno 2] No such file or
    directory: 'missing.pkg'"``). Its subclasses are those of the matching
    OSError subclass as well (PackageFileNotFoundError is a
    FileNotFoundError)."""

    def __init__(self, description: str, kind: str = "Io", location: str = "", detail: str = "",
                 errno: int | None = None, filename: str | None = None) -> None:
        super().__init__(description, kind, location, detail, errno, filename)
        self.strerror = _os.strerror(errno) if errno is not None else description

    def __str__(self) -> str:
        if self.filename is None or self.errno is None:
            return super().__str__()
        return f"[Errno {self.errno}] {self.strerror}: {self.filename!r}"


class PackageFileNotFoundError(PackageOSError, FileNotFoundError):  # type: ignore[misc]
    """A file to read that does not exist (ENOENT)."""


class PackageFileExistsError(PackageOSError, FileExistsError):  # type: ignore[misc]
    """A file that exists where none may (EEXIST)."""


class PackageIsADirectoryError(PackageOSError, IsADirectoryError):  # type: ignore[misc]
    """A folder given where a file was expected (EISDIR)."""


class PackageNotADirectoryError(PackageOSError, NotADirectoryError):  # type: ignore[misc]
    """A path through something that is not a folder (ENOTDIR)."""


class PackagePermissionError(PackageOSError, PermissionError):  # type: ignore[misc]
    """A file that may not be read or written (EACCES, EPERM)."""


_BY_ERRNO = {
    _errno.ENOENT: PackageFileNotFoundError,
    _errno.EEXIST: PackageFileExistsError,
    _errno.EISDIR: PackageIsADirectoryError,
    _errno.ENOTDIR: PackageNotADirectoryError,
    _errno.EACCES: PackagePermissionError,
    _errno.EPERM: PackagePermissionError,
}


def make_error(description: str, kind: str, location: str, detail: str, errno: int | None,
               filename: str | None) -> PackageError:
    """The error to raise for a failure of the library: an OSError as well
    (of the subclass that Python's own OSError picks for the errno) when the
    operating system refused the file, a plain PackageError otherwise."""
    if kind == "Io" and errno is not None:
        return _BY_ERRNO.get(errno, PackageOSError)(description, kind, location, detail, errno, filename)
    return PackageError(description, kind, location, detail, errno, filename)


class RuleFailures(list):
    """The package rules an application breaks, as PackageError objects in
    the order validate() checks them; at most as many as were asked for.
    ``total`` counts every failure, listed or not."""

    def __init__(self, failures=(), total: int | None = None) -> None:
        super().__init__(failures)
        self.total = len(self) if total is None else total

    def __repr__(self) -> str:
        return f"RuleFailures({list.__repr__(self)}, total={self.total})"


class PackageWarning:
    """A value that breaks no package rule but is almost certainly wrong (a
    tensor whose shape does not match its bytes, an entry point in no
    segment). ``kind`` is the check's stable name (``"unknown-dtype"``,
    ``"shape-size-mismatch"``, ...), ``location`` a JSON pointer to the value
    and ``message`` says what is wrong with it."""

    __slots__ = ("kind", "location", "message")

    def __init__(self, kind: str, location: str, message: str) -> None:
        self.kind = kind
        self.location = location
        self.message = message

    def __eq__(self, other) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        return (self.kind, self.location, self.message) == (other.kind, other.location, other.message)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"PackageWarning({self.kind!r}, {self.location!r}, {self.message!r})"

    def __str__(self) -> str:
        return f"{self.kind} at {self.location}: {self.message}"

    def __reduce__(self):
        return (type(self), (self.kind, self.location, self.message))
