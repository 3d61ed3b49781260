"""The memory map as pandas frames: the same ranges and use as zorpkg map
--json, from an Application record and from an opened package alike."""

from __future__ import annotations

import importlib.util
import json

import pytest

import zor_package as zp

BASE = zp.TILE_MEMORY_BASE

pytestmark = pytest.mark.skipif(importlib.util.find_spec("pandas") is None, reason="pandas is not installed")


def layered() -> zp.Application:
    """Tile 0: a segment of 16 bytes (4 of data) and one after it, the input
    "x" across both, the region "code" over the first and a symbol in it;
    tile 3: one segment of half the window."""
    return zp.Application(
        tiles=[
            zp.TileImage(physical_tile=0, segments=[
                zp.Segment(address=BASE, memory_size=16, data=b"\x01\x02\x03\x04"),
                zp.Segment(address=BASE + 16, memory_size=16)]),
            zp.TileImage(physical_tile=3, segments=[
                zp.Segment(address=BASE + 0x100, memory_size=zp.TILE_MEMORY_SIZE // 2)]),
        ],
        inputs=[zp.Binding(name="x", slices=[zp.RegionSlice(tile=0, tile_address=BASE + 8, file_offset=0, size=16)])],
        debug_symbols=[zp.DebugSymbol(name="main", address=BASE)],
        debug_regions=[zp.DebugRegion(physical_tile=0, address=BASE, size=16, name="code")],
    )


def test_frames_hold_what_zorpkg_map_prints(tmp_path, zorpkg):
    application = layered()
    path = tmp_path / "layered.pkg"
    application.write(path)
    shown = json.loads(zorpkg("map", path, "--json"))
    expected = [dict(range_, tile=tile["physical_tile"]) for tile in shown["tiles"] for range_ in tile["ranges"]]
    with zp.open(path) as package:
        frames = [(package.memory_map(), package.memory_use()), (application.memory_map(), application.memory_use())]
    for ranges, use in frames:
        assert list(ranges.columns) == ["tile", "start", "end", "kind", "name", "record", "slice"]
        rows = [{key: (str(value) if key in ("kind", "name") else int(value)) for key, value in row.items()}
                for row in ranges.to_dict("records")]
        assert rows == expected
        assert list(use["tile"]) == [0, 3]
        for row, tile in zip(use.to_dict("records"), shown["tiles"]):
            for key in ("used", "free", "largest_free_block", "largest_free_start"):
                assert row[key] == tile[key]
            for kind, size in tile["kind_bytes"].items():
                assert row[kind] == size


def test_ranges_of_a_tile_read_as_a_linker_map():
    ranges = layered().memory_map()
    tile = ranges[ranges["tile"] == 0]
    assert list(zip(tile["start"] - BASE, tile["end"] - BASE, tile["kind"], tile["name"])) == [
        (0, 16, "region", "code"),
        (0, 16, "symbol", "main"),
        (0, 4, "data", ""),
        (4, 16, "zero", ""),
        (8, 24, "input", "x"),
        (16, 32, "zero", ""),
        (32, zp.TILE_MEMORY_SIZE, "free", ""),
    ]
    assert list(ranges["kind"].cat.categories) == ["data", "zero", "input", "output", "weight", "region", "symbol",
                                                   "free"]
    use = layered().memory_use().set_index("tile")
    assert use.loc[3, "used"] == zp.TILE_MEMORY_SIZE // 2
    assert use.loc[3, "largest_free_block"] == zp.TILE_MEMORY_SIZE // 2 - 0x100
