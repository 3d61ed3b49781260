"""Records of the model: plain values with named fields.

The native module creates one class per record of the library's model from
the library's own field tables, with this module's Record as base, so that
the Python classes cannot fall behind the model.
"""

from __future__ import annotations

import enum

import numpy as np


def _byte_view(value) -> np.ndarray:
    return np.frombuffer(value, dtype=np.uint8)


def _field_repr(value, is_bytes: bool) -> str:
    if not is_bytes:
        return repr(value)
    size = memoryview(value).nbytes
    if size <= 16:
        return repr(bytes(memoryview(value)))
    return f"<{size} bytes>"


class Record:
    """Base of every model record.

    Fields are set by keyword (``Segment(address=0x4c000, memory_size=8)``);
    every field not named takes its schema default. Records compare equal
    when all their fields are equal (byte fields by content), print as the
    call that builds them, copy and pickle. Byte fields hold any bytes-like
    object; read packages give read-only numpy arrays of uint8.
    """

    __slots__ = ()
    _fields: tuple[str, ...] = ()
    _defaults: tuple = ()
    _byte_fields: frozenset[str] = frozenset()

    def __init__(self, **fields) -> None:
        for name, make_default in zip(self._fields, self._defaults):
            object.__setattr__(self, name, fields.pop(name) if name in fields else make_default())
        if fields:
            unknown = ", ".join(sorted(fields))
            raise TypeError(f"{type(self).__name__} has no field {unknown}; its fields are {', '.join(self._fields)}")

    def __eq__(self, other) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        for name in self._fields:
            mine, theirs = getattr(self, name), getattr(other, name)
            if name in self._byte_fields:
                mine, theirs = _byte_view(mine), _byte_view(theirs)
                if mine.size != theirs.size or not np.array_equal(mine, theirs):
                    return False
            elif mine != theirs:
                return False
        return True

    __hash__ = None  # records are mutable

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={_field_repr(getattr(self, name), name in self._byte_fields)}"
                           for name in self._fields)
        return f"{type(self).__name__}({fields})"


def _default_factory(value):
    if isinstance(value, list):
        return list
    if isinstance(value, Record):
        return type(value)
    if isinstance(value, (bytes, np.ndarray)):
        return bytes
    return lambda: value


def make_record(name: str, doc: str, fields: list[str], defaults: list, byte_fields: list[str], base=Record):
    """A record class named `name` with `fields`, whose defaults are the
    values in `defaults` (a fresh list, record or bytes object per instance
    for the mutable ones)."""
    namespace = {
        "__slots__": tuple(fields),
        "__doc__": doc,
        "__module__": "zor_package",
        "_fields": tuple(fields),
        "_defaults": tuple(_default_factory(value) for value in defaults),
        "_byte_fields": frozenset(byte_fields),
    }
    return type(name, (base,), namespace)


def make_enum(name: str, doc: str, members: list[tuple[str, int]]):
    """An IntEnum named `name` with `members` in value order."""
    made = enum.IntEnum(name, members, module="zor_package")
    made.__doc__ = doc
    return made
