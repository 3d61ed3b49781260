"""The functions that read packages and reports.

They are Python functions over the native part's, so that help() and
inspect.signature show what they take and return: a function of the
native part shows as a method of an internal object instead.
"""

from __future__ import annotations

import os
import typing

import numpy as np

if typing.TYPE_CHECKING:
    from . import Application, Package, ProfileReport


def open(path: str | os.PathLike[str]) -> Package:
    """Opens the package file at `path` (str or os.PathLike) without copying
    its data and checks its framing, header, texts and enumerators (not the
    package rules: see validate()). Raises PackageError when it cannot. Use
    it as `with open(path) as package:` to close it at the end of the block;
    see Package for what its arrays are."""
    from . import _native
    return _native.open(path)


def read(source: str | os.PathLike[str] | bytes | bytearray | memoryview | np.ndarray) -> Application:
    """Reads the package in `source`, a path (str or os.PathLike) or
    bytes-like, checks everything and returns it as an Application record
    whose byte fields share the read memory. Raises PackageError for a file
    that cannot be read, a broken message or a broken rule."""
    from . import _native
    return _native.read(source)


def decode(source: str | os.PathLike[str] | bytes | bytearray | memoryview | np.ndarray) -> Application:
    """Reads the package in `source` as read() does but without the package
    rules, so that a package that breaks one can still be inspected;
    validate() then names the fault."""
    from . import _native
    return _native.decode(source)


def from_json(text: str | bytes) -> Application:
    """The application that JSON text (str or bytes) in the form of `zorpkg
    pack` describes, not validated. A fault in the JSON, bytes that are not
    UTF-8 among them, raises PackageError naming its path or its line and
    column."""
    from . import _native
    return _native.from_json(text)


def read_report(source: str | os.PathLike[str] | bytes | bytearray | memoryview | np.ndarray) -> ProfileReport:
    """Reads a profile report file from a path (str or os.PathLike) or from
    bytes. Raises PackageError for a file that cannot be read or is not a
    report."""
    from . import _native
    return _native.read_report(source)


# The native part makes it ProfileReport.read, and help() shows it so.
read_report.__name__, read_report.__qualname__ = "read", "ProfileReport.read"
