"""Records of the model: plain values with named fields.

The native module creates one class per record of the library's model from
the library's own field tables, with this module's Record as base, so that
the Python classes cannot fall behind the model.
"""

from __future__ import annotations

import enum
import inspect
import operator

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
    object; read packages give read-only numpy arrays of uint8. A field of an
    enumeration takes a member or its name ("Compute") and holds the member;
    anything else is refused here, with the names it could have been.
    """

    __slots__ = ()
    _fields: tuple[str, ...] = ()
    _defaults: tuple = ()
    _byte_fields: frozenset[str] = frozenset()
    _enum_fields: dict[str, type[enum.IntEnum]] = {}

    def __init__(self, **fields) -> None:
        for name, make_default in zip(self._fields, self._defaults):
            value = fields.pop(name) if name in fields else make_default()
            if name in self._enum_fields:
                value = enum_member(self._enum_fields[name], value, f"{type(self).__name__}.{name}")
            object.__setattr__(self, name, value)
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

    __hash__ = None  # type: ignore[assignment]  # records are mutable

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


def enum_member(kind: type[enum.IntEnum], value, where: str) -> enum.IntEnum:
    """The member of `kind` that `value` names: a member, its name or its
    number. Anything else (another enumeration's member, a bool, a float, an
    unknown name or number) raises ValueError or TypeError naming `where`
    and the members."""
    names = ", ".join(kind.__members__)
    if isinstance(value, kind):
        return value
    if isinstance(value, str):
        if value in kind.__members__:
            return kind[value]
        raise ValueError(f"{where}: {value!r} is not a {kind.__name__}; its names are {names}")
    if hasattr(type(value), "__index__") and not isinstance(value, (bool, np.bool_, enum.Enum)):
        try:
            return kind(operator.index(value))
        except ValueError:
            raise ValueError(f"{where}: {value!r} is not a {kind.__name__}; its names are {names}") from None
    raise TypeError(f"{where}: expected a {kind.__name__} or one of the names {names}, "
                    f"not {type(value).__name__}")


def make_record(name: str, doc: str, fields: list[str], defaults: list, byte_fields: list[str], base=Record,
                enum_fields: dict | None = None):
    """A record class named `name` with `fields`, whose defaults are the
    values in `defaults` (a fresh list, record or bytes object per instance
    for the mutable ones); `enum_fields` maps the fields of an enumeration
    to its class."""
    factories = tuple(_default_factory(value) for value in defaults)
    namespace = {
        "__slots__": tuple(fields),
        "__doc__": doc,
        "__module__": "zor_package",
        # What help() and inspect.signature show in place of __init__'s **fields.
        "__signature__": inspect.Signature([inspect.Parameter(field, inspect.Parameter.KEYWORD_ONLY, default=make())
                                            for field, make in zip(fields, factories)]),
        "_fields": tuple(fields),
        "_defaults": factories,
        "_byte_fields": frozenset(byte_fields),
        "_enum_fields": dict(enum_fields or {}),
    }
    return type(name, (base,), namespace)


def make_enum(name: str, doc: str, members: list[tuple[str, int]]):
    """An IntEnum named `name` with `members` in value order."""
    made = enum.IntEnum(name, members, module="zor_package")  # type: ignore[misc]
    made.__doc__ = doc
    return made
