"""Byte fields and tile images as numpy arrays: shared where they can be,
read-only where they share, alive as long as they are used."""

from __future__ import annotations

import gc

import numpy as np
import pytest

import zor_package as zp
from conftest import BASE


def two_tiles() -> zp.Application:
    return zp.Application(tiles=[
        zp.TileImage(physical_tile=3, segments=[
            zp.Segment(address=BASE + 8, memory_size=4, data=b"\x05\x06"),
            zp.Segment(address=BASE, memory_size=4, data=b"\x01\x02\x03\x04")]),
        zp.TileImage(physical_tile=7, segments=[zp.Segment(address=BASE, memory_size=2, data=b"\xaa")]),
    ])


@pytest.fixture
def package_file(tmp_path):
    path = tmp_path / "two.pkg"
    two_tiles().write(path)
    return path


def test_open_shares_the_package_memory_read_only(package_file):
    package = zp.open(package_file)
    first = package.tiles[0].segments[1].data
    again = package.to_application().tiles[0].segments[1].data
    assert first.dtype == np.uint8 and bytes(first) == b"\x01\x02\x03\x04"
    assert np.shares_memory(first, again)
    assert not first.flags.writeable
    with pytest.raises(ValueError):
        first[0] = 9


@pytest.mark.parametrize("make", [
    lambda path: zp.open(path).tiles,
    lambda path: zp.read(path).tiles,
    lambda path: zp.read(path.read_bytes()).tiles,
])
def test_arrays_outlive_what_made_them(package_file, make):
    tiles = make(package_file)
    data = tiles[1].segments[0].data
    del tiles
    gc.collect()
    assert bytes(data) == b"\xaa"


@pytest.mark.parametrize("source", ["application", "package"])
def test_tile_images_are_new_arrays_of_the_tile_memory(package_file, source):
    model = two_tiles() if source == "application" else zp.open(package_file)
    image = model.tile_image(3)
    # From the lowest segment: its 4 bytes, then the one at +8 with its zero tail.
    assert image.tolist() == [1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0]
    assert image.dtype == np.uint8 and image.flags.writeable
    image[0] = 9  # the image is the caller's own
    assert model.tile_image(3)[0] == 1
    assert model.tile_image(7).tolist() == [0xaa, 0]


def test_a_tile_that_is_not_there_raises(package_file):
    with pytest.raises(zp.PackageError) as raised:
        zp.open(package_file).tile_image(5)
    assert raised.value.kind == "Invalid"


def test_byte_fields_take_any_contiguous_buffer():
    for data in (b"\x01\x02", bytearray(b"\x01\x02"), memoryview(b"\x01\x02"), np.array([1, 2], np.uint8),
                 np.array([0x0201], "<u2")):
        application = two_tiles()
        application.tiles[1].segments[0].data = data
        assert bytes(zp.read(application.to_bytes()).tiles[1].segments[0].data) == b"\x01\x02"
    application = two_tiles()
    application.tiles[1].segments[0].data = np.arange(8, dtype=np.uint8)[::2]
    with pytest.raises(TypeError, match="bytes-like"):
        application.to_bytes()


def test_a_package_cut_while_open_raises_instead_of_reading_zeros(package_file):
    package = zp.open(package_file)
    assert package.tile_image(7).tolist() == [0xaa, 0]
    with open(package_file, "r+b") as file:
        file.truncate(8)
    for operation in (lambda: package.tile_image(7), package.validate, lambda: package.tiles, package.to_json,
                      package.warnings):
        with pytest.raises(zp.PackageError, match="changed while"):
            operation()
