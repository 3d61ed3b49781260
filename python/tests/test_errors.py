"""Every kind of library error reaches Python as PackageError with the
library's description, location and detail."""

from __future__ import annotations

import errno
import pickle

import pytest

import zor_package as zp
from conftest import BASE


def tile(physical_tile: int, name: str = "") -> zp.TileImage:
    return zp.TileImage(physical_tile=physical_tile,
                        segments=[zp.Segment(address=BASE, memory_size=4, data=b"\x01")])


def step_package(kind: zp.ProfileStepKind, operation: str = "xxxx") -> bytes:
    return zp.Application(tiles=[tile(0)], profile_tiles=[zp.TileProfilePlan(
        physical_tile=0, steps=[zp.ProfileStep(kind=kind, operation=operation)])]).to_bytes()


def differing_offset(first: bytes, second: bytes) -> int:
    (offset,) = [index for index, (a, b) in enumerate(zip(first, second)) if a != b]
    return offset


def with_bad_enumerator() -> bytes:
    # Two packages that differ in one step kind only: the byte that differs
    # stores it.
    stored = step_package(zp.ProfileStepKind.Exchange)
    offset = differing_offset(stored, step_package(zp.ProfileStepKind.Idle))
    return stored[:offset] + b"\x09" + stored[offset + 1:]


def with_bad_text() -> bytes:
    stored = step_package(zp.ProfileStepKind.Exchange, "xxxx")
    offset = stored.index(b"xxxx")
    return stored[:offset + 1] + b"\xff" + stored[offset + 2:]


def duplicate_tiles() -> bytes:
    # A package written by a tool that does not validate: decode reads it,
    # read refuses it.
    stored = zp.Application(tiles=[tile(0), tile(1)]).to_bytes()
    offset = differing_offset(stored, zp.Application(tiles=[tile(0), tile(2)]).to_bytes())
    return stored[:offset] + b"\x00" + stored[offset + 1:]


@pytest.mark.parametrize("source, kind, description, location", [
    (lambda: step_package(zp.ProfileStepKind.Exchange)[:20], "Capnp", None, ""),
    (with_bad_enumerator, "SchemaEnum", "schema enum: value 9 is not in the schema",
     "/profile_tiles/0/steps/0/kind"),
    (with_bad_text, "Utf8", "utf-8: invalid sequence of 1 bytes after 1 valid bytes",
     "/profile_tiles/0/steps/0/operation"),
    (duplicate_tiles, "Invalid", "duplicate physical tile 0", "/tiles/1/physical_tile"),
])
def test_read_raises_each_kind_with_its_location(source, kind, description, location):
    with pytest.raises(zp.PackageError) as raised:
        zp.read(source())
    error = raised.value
    assert (error.kind, error.location) == (kind, location)
    assert str(error) == error.description
    if description is not None:
        assert error.description == description


def test_decode_keeps_a_package_that_breaks_a_rule_and_validate_names_the_rule():
    application = zp.decode(duplicate_tiles())
    assert [tile.physical_tile for tile in application.tiles] == [0, 0]
    with pytest.raises(zp.PackageError) as raised:
        application.validate()
    assert raised.value.location == "/tiles/1/physical_tile"
    assert raised.value.detail
    with pytest.raises(zp.PackageError):
        application.to_bytes()  # writing validates first


def test_file_errors_carry_errno(tmp_path):
    missing = tmp_path / "missing.pkg"
    for reader in (zp.read, zp.open, zp.ProfileReport.read):
        with pytest.raises(zp.PackageError) as raised:
            reader(missing)
        assert (raised.value.kind, raised.value.errno) == ("Io", errno.ENOENT)
    target = tmp_path / "kept.pkg"
    target.write_bytes(b"old")
    application = zp.Application(tiles=[tile(0), tile(0)])
    with pytest.raises(zp.PackageError):
        application.write(target)
    assert target.read_bytes() == b"old"


def test_json_faults_name_their_path():
    with pytest.raises(zp.PackageError) as raised:
        zp.from_json('{"tiles": [{"segments": [{"address": -1}]}]}')
    assert raised.value.kind == "Invalid"
    assert "/tiles/0/segments/0/address" in str(raised.value)


def test_errors_pickle():
    error = zp.PackageError("duplicate physical tile", "Invalid", "/tiles/1", "detail")
    again = pickle.loads(pickle.dumps(error))
    assert (again.description, again.kind, again.location, again.detail) == (
        "duplicate physical tile", "Invalid", "/tiles/1", "detail")
