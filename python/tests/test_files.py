"""Packages between Python and the library's files: the bytes, the JSON and
the model agree with what zorpkg writes and reads."""

from __future__ import annotations

import copy
import pickle
from pathlib import Path

import numpy as np
import pytest

import zor_package as zp
from conftest import BASE

# The application that sets every field of every record to a value other
# than its default, in zorpkg's JSON form.
EVERY_FIELD = Path(__file__).resolve().parents[2] / "fuzz" / "corpus" / "pack_json" / "seed-full"


@pytest.fixture
def packed(tmp_path, zorpkg):
    """The every-field application packed by zorpkg: (path, its bytes)."""
    package = tmp_path / "full.pkg"
    zorpkg("pack", EVERY_FIELD, "-o", package)
    return package, package.read_bytes()


def test_read_write_and_json_agree_with_zorpkg(packed, zorpkg, tmp_path):
    path, stored = packed
    from_file = zp.read(path)
    assert from_file == zp.read(stored) == zp.decode(stored) == zp.open(path).to_application()
    assert from_file.to_bytes() == stored
    written = tmp_path / "again.pkg"
    from_file.write(written)
    assert written.read_bytes() == stored
    dumped = zorpkg("dump", path).decode()
    assert from_file.to_json() == dumped == zp.open(path).to_json()
    assert zp.from_json(dumped) == from_file == zp.Application.from_json(dumped.encode())


def test_paths_may_be_path_like(packed, tmp_path):
    path, stored = packed
    assert zp.read(str(path)) == zp.read(Path(path))
    target = tmp_path / "written.pkg"
    zp.read(stored).write(str(target))
    assert target.read_bytes() == stored


def test_open_shows_the_fields_of_the_package(packed):
    path, stored = packed
    package = zp.open(path)
    application = zp.read(stored)
    for name in zp.Application._fields:
        assert getattr(package, name) == getattr(application, name), name
    assert package.path == str(path)
    assert "tiles" in repr(package)


def test_records_build_from_keywords_with_schema_defaults():
    application = zp.Application()
    assert application.compiler_version == "0.1.0"
    assert zp.HostCall().invocations == 1
    assert application.tiles == [] and application.host_exchange == zp.HostExchange()
    # Mutable defaults are fresh per record.
    application.tiles.append(zp.TileImage())
    assert zp.Application().tiles == []
    with pytest.raises(TypeError, match="has no field adress"):
        zp.Segment(adress=BASE)


def test_records_compare_print_copy_and_pickle(packed):
    _, stored = packed
    application = zp.read(stored)
    segment = zp.Segment(address=BASE, memory_size=8, data=b"\x01\x02")
    assert segment == zp.Segment(address=BASE, memory_size=8, data=np.array([1, 2], dtype=np.uint8))
    assert segment != zp.Segment(address=BASE, memory_size=8, data=b"\x01\x03")
    assert segment != zp.Segment(address=BASE, memory_size=8, data=b"\x01\x02\x00")
    assert repr(segment) == "Segment(address=311296, memory_size=8, data=b'\\x01\\x02', flags=0)"
    assert repr(zp.Segment(data=bytes(600))) == "Segment(address=0, memory_size=0, data=<600 bytes>, flags=0)"
    assert repr(zp.ProfileStep(kind=zp.ProfileStepKind.Idle)).count("ProfileStepKind.Idle") == 1
    for twin in (pickle.loads(pickle.dumps(application)), copy.deepcopy(application)):
        assert twin == application and twin is not application
        assert twin.to_bytes() == stored


def test_changes_to_records_reach_the_written_package(packed):
    _, stored = packed
    application = zp.read(stored)
    application.tiles[0].segments[0].data = bytearray(b"\x09\x08")
    application.tiles[0].entry_point = BASE + 4
    again = zp.read(application.to_bytes())
    assert bytes(again.tiles[0].segments[0].data) == b"\x09\x08"
    assert again.tiles[0].entry_point == BASE + 4


@pytest.mark.parametrize("change, error, message", [
    (lambda app: setattr(app.tiles[0], "entry_point", -1), ValueError,
     r"Application.tiles\[0\].entry_point: -1 is out of range for unsigned 32-bit"),
    (lambda app: setattr(app.inputs[0].slices[0], "size", 2**64), ValueError,
     r"Application.inputs\[0\].slices\[0\].size: 18446744073709551616 is out of range for unsigned 64-bit"),
    (lambda app: setattr(app.tiles[0].segments[0], "data", "01"), TypeError,
     r"Application.tiles\[0\].segments\[0\].data: expected a bytes-like object, not str"),
    (lambda app: setattr(app, "tiles", {}), TypeError, r"Application.tiles: expected a list, not dict"),
    (lambda app: app.tiles.append(zp.Segment()), TypeError, r"Application.tiles\[2\]: expected TileImage, not Segment"),
    (lambda app: setattr(app.profile_tiles[0].steps[0], "kind", 7), ValueError,
     r"Application.profile_tiles\[0\].steps\[0\].kind: 7 is not a ProfileStepKind"),
    (lambda app: setattr(app, "compiler_version", b"x"), TypeError, r"Application.compiler_version: expected a str"),
    (lambda app: setattr(app.inputs[0], "name", "x\ud800"), ValueError,
     r"Application.inputs\[0\].name: text cannot be encoded as UTF-8"),
])
def test_fields_of_the_wrong_type_or_range_are_named(packed, change, error, message):
    application = zp.read(packed[1])
    change(application)
    with pytest.raises(error, match=message):
        application.to_bytes()
