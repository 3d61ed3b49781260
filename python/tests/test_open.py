"""A package opened in place: its arrays are views of the file, as
numpy.memmap's are, and the Package says when the file changed under them
and when it is no longer open."""

from __future__ import annotations

import gc
import os
import subprocess
import sys

import pytest

import zor_package as zp
from conftest import BASE

DATA = bytes(range(1, 41))


@pytest.fixture
def package_file(tmp_path):
    path = tmp_path / "open.pkg"
    zp.Application(
        tiles=[zp.TileImage(physical_tile=0, segments=[zp.Segment(address=BASE, memory_size=64, data=DATA)])],
        weights=[zp.Binding(name="weight", dtype="u8", shape=[40], slices=[
            zp.RegionSlice(tile=0, tile_address=BASE, file_offset=0, size=40)])],
    ).write(path)
    return path


def mapped(path) -> bool:
    """Whether this process maps the file at `path`."""
    with open("/proc/self/maps") as maps:
        return any(line.rstrip("\n").endswith(str(path)) for line in maps)


def test_check_unchanged_says_when_another_process_cut_the_file(package_file):
    package = zp.open(package_file)
    data = package.tiles[0].segments[0].data
    package.check_unchanged()  # nothing happened yet
    subprocess.run([sys.executable, "-c", "import os, sys; os.truncate(sys.argv[1], 8)", str(package_file)],
                   check=True)
    # The array is a view of the file: where the file was cut it reads zeros,
    # and only the Package can tell.
    assert bytes(data) == bytes(len(DATA))
    with pytest.raises(zp.PackageError, match="changed while it was read") as raised:
        package.check_unchanged()
    assert raised.value.kind == "Io"


def test_a_file_changed_in_place_is_reported_as_changed_not_as_its_garbage(package_file):
    # The name's bytes become invalid UTF-8 in the file; the conversion of
    # the name must not be what the caller sees.
    os.utime(package_file, (0, 0))  # the change below moves the time on
    package = zp.open(package_file)
    stored = package_file.read_bytes()
    with open(package_file, "r+b") as file:
        file.seek(stored.index(b"weight"))
        file.write(b"\xff")
    for operation in (lambda: package.weights, package.to_application, package.warnings):
        with pytest.raises(zp.PackageError, match="changed while it was read"):
            operation()


def test_with_closes_the_package_and_its_arrays_keep_the_mapping(package_file):
    with zp.open(package_file) as package:
        assert not package.closed
        data = package.tiles[0].segments[0].data
        application = package.to_application()
        extracted = package.extract("weight")  # a copy of its own
    assert package.closed
    assert "closed" in repr(package) and package.path == str(package_file)
    # As with numpy.memmap, arrays handed out stay valid views of the file.
    gc.collect()
    assert bytes(data) == DATA and bytes(application.tiles[0].segments[0].data) == DATA
    assert bytes(extracted) == DATA
    assert mapped(package_file)
    del data, application
    gc.collect()
    assert not mapped(package_file)


def test_close_unmaps_at_once_when_no_array_holds_the_file(package_file):
    package = zp.open(package_file)
    package.tile_image(0)  # a copy, holding nothing
    assert mapped(package_file)
    package.close()
    package.close()  # closing again does nothing
    assert not mapped(package_file)


@pytest.mark.parametrize("operation", [
    lambda package: package.tiles,
    lambda package: package.compiler_version,
    lambda package: package.to_application(),
    lambda package: package.validate(),
    lambda package: package.warnings(),
    lambda package: package.tile_image(0),
    lambda package: package.extract("weight"),
    lambda package: package.profile_report(b"", 1),
    lambda package: package.to_json(),
    lambda package: package.check_unchanged(),
    lambda package: package.__enter__(),
])
def test_operations_on_a_closed_package_raise(package_file, operation):
    package = zp.open(package_file)
    package.close()
    with pytest.raises(ValueError, match="closed Package"):
        operation(package)


def test_with_closes_on_an_exception_and_lets_it_through(package_file):
    with pytest.raises(KeyError):
        with zp.open(package_file) as package:
            raise KeyError("inside")
    assert package.closed and not mapped(package_file)


def with_segment_count(message: bytes, count: int) -> bytes:
    """The message framed as `count` segments: its own, then one-word
    segments nothing points into."""
    own = int.from_bytes(message[:4], "little") + 1
    own_table = (own + 2) // 2 * 8
    sizes = [int.from_bytes(message[4 + 4 * index:8 + 4 * index], "little") for index in range(own)]
    sizes += [1] * (count - own)
    table = (count - 1).to_bytes(4, "little") + b"".join(size.to_bytes(4, "little") for size in sizes)
    table += bytes(len(table) % 8)
    return table + message[own_table:] + bytes(8 * (count - own))


def test_a_package_is_what_it_reads_as_whatever_its_first_byte(package_file, tmp_path):
    # 604 segments: the low byte of 603 is "[", with which JSON starts.
    path = tmp_path / "604.pkg"
    path.write_bytes(with_segment_count(package_file.read_bytes(), 604))
    assert path.read_bytes()[:1] == b"["
    with zp.open(path) as package, zp.open(package_file) as ours:
        assert package.to_application() == ours.to_application()


def test_a_message_without_a_root_has_an_incompatible_header(tmp_path):
    path = tmp_path / "null-root.pkg"
    path.write_bytes(bytes([0, 0, 0, 0, 1, 0, 0, 0]) + bytes(8))
    with pytest.raises(zp.PackageError, match="incompatible package header"):
        zp.open(path)
