"""Bindings as arrays of their dtype and shape, and the warnings of the
checks beyond the rules."""

from __future__ import annotations

import struct

import numpy as np
import pytest

import zor_package as zp
from conftest import BASE

X = [1.5, -2.0, 3.25, 0.0, 8.0, -0.5]  # input "x", f32 [2, 3], split over tiles 0 and 1
W = [-3, 7, 300]  # weight "w", i16 [3] on tile 1


def application(x_dtype: str = "f32") -> zp.Application:
    x_bytes = struct.pack("<6f", *X)
    return zp.Application(
        tiles=[
            zp.TileImage(physical_tile=0, entry_point=BASE, command_address=BASE,
                         segments=[zp.Segment(address=BASE, memory_size=64, data=x_bytes[:12])]),
            zp.TileImage(physical_tile=1, entry_point=BASE, command_address=BASE, segments=[
                zp.Segment(address=BASE, memory_size=64, data=x_bytes[12:] + struct.pack("<3h", *W))]),
        ],
        inputs=[zp.Binding(name="x", dtype=x_dtype, shape=[2, 3], slices=[
            zp.RegionSlice(tile=0, tile_address=BASE, file_offset=0, size=12),
            zp.RegionSlice(tile=1, tile_address=BASE, file_offset=12, size=12)])],
        weights=[zp.Binding(name="w", dtype="i16", shape=[3], slices=[
            zp.RegionSlice(tile=1, tile_address=BASE + 12, file_offset=0, size=6)])],
        outputs=[
            zp.Binding(name="a", dtype="u8", shape=[8], slices=[
                zp.RegionSlice(tile=0, tile_address=BASE + 32, file_offset=0, size=8)]),
            zp.Binding(name="y", dtype="u8", shape=[2, 2], slices=[
                zp.RegionSlice(tile=1, tile_address=BASE + 32, file_offset=0, size=4)]),
        ],
    )


@pytest.fixture(params=["application", "package"])
def model(request, tmp_path):
    if request.param == "application":
        return application()
    path = tmp_path / "bindings.pkg"
    application().write(path)
    return zp.open(path)


def test_inputs_and_weights_come_from_tile_memory(model):
    x = model.extract("x")
    assert (x.dtype, x.shape) == (np.dtype("<f4"), (2, 3))
    assert x.ravel().tolist() == X
    w = model.extract("w", runtime_output=bytes(12))  # a run output does not concern them
    assert (w.dtype, w.tolist()) == (np.dtype("<i2"), W)


def test_outputs_come_from_the_run_after_the_outputs_before_them(model):
    run = bytes(range(20, 32))
    y = model.extract("y", runtime_output=run)
    assert (y.shape, y.ravel().tolist()) == ((2, 2), [28, 29, 30, 31])
    assert model.extract("y", runtime_output=bytearray(run)).tolist() == y.tolist()


@pytest.mark.parametrize("name, run, message", [
    ("y", None, "output"),
    ("y", bytes(11), None),
    ("nothing", None, None),
])
def test_bindings_that_cannot_be_extracted_raise(model, name, run, message):
    with pytest.raises(zp.PackageError) as raised:
        model.extract(name, runtime_output=run)
    assert raised.value.kind == "Invalid"
    if message:
        assert message in str(raised.value) + raised.value.detail


def test_a_dtype_without_numpy_type_gives_bytes_with_a_warning():
    with pytest.warns(UserWarning, match="x: "):
        x = application("q7").extract("x")
    assert (x.dtype, x.shape) == (np.dtype("u1"), (24,))


def test_warnings_name_the_check_and_the_value():
    suspicious = application("q7")
    suspicious.entry_points = [zp.EntryPoint(name="main"), zp.EntryPoint(name="main", command=1)]
    found = suspicious.warnings()
    assert [(warning.kind, warning.location) for warning in found][:1] == [("unknown-dtype", "/inputs/0/dtype")]
    assert "duplicate-entry-point-name" in {warning.kind for warning in found}
    assert all(warning.message for warning in found)
    assert application().warnings() == []
