"""Fixtures of the module's tests: zorpkg, the tool the module must agree
with, and small packages written by the library itself."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

import zor_package as zp

BASE = zp.TILE_MEMORY_BASE


@pytest.fixture(scope="session")
def zorpkg():
    """Runs zorpkg with arguments and returns its standard output as bytes."""
    tool = os.environ.get("ZORPKG")
    if not tool:
        pytest.skip("ZORPKG does not name the zorpkg tool")

    def run(*arguments, input=None):
        done = subprocess.run([tool, *map(str, arguments)], input=input, capture_output=True, check=False)
        assert done.returncode == 0, done.stderr.decode()
        return done.stdout

    return run


def profiled_application() -> zp.Application:
    """Two tiles with two and three steps whose counters "profile.cycles"
    holds after an output "scores" of 8 bytes."""
    def step(index, kind, operation, kernel):
        return zp.ProfileStep(local_index=index, kind=kind, operation=operation, kernel=kernel)

    segment = [zp.Segment(address=BASE, memory_size=64, data=b"\x00")]
    return zp.Application(
        tiles=[zp.TileImage(physical_tile=tile, segments=list(segment)) for tile in (0, 1)],
        outputs=[
            zp.Binding(name="scores", dtype="f32", shape=[2],
                       slices=[zp.RegionSlice(tile=0, tile_address=BASE + 0x40, file_offset=0, size=8)]),
            zp.Binding(name="profile.cycles", dtype="u32", shape=[7],
                       slices=[zp.RegionSlice(tile=0, tile_address=BASE + 0x80, file_offset=0, size=12),
                               zp.RegionSlice(tile=1, tile_address=BASE + 0x80, file_offset=12, size=16)]),
        ],
        profile_tiles=[
            zp.TileProfilePlan(physical_tile=0, steps=[
                step(0, zp.ProfileStepKind.Exchange, "load", "copy"),
                step(1, zp.ProfileStepKind.Compute, "matmul", "mm")]),
            zp.TileProfilePlan(physical_tile=1, steps=[
                step(0, zp.ProfileStepKind.Exchange, "load", "copy"),
                step(1, zp.ProfileStepKind.Compute, "matmul", "mm"),
                step(2, zp.ProfileStepKind.Idle, "wait", "")]),
        ],
    )


# The run's counters: tile 0 wraps around 2^32 during its second step.
TILE0_COUNTERS = [4294967000, 4294967200, 500]
TILE1_COUNTERS = [100, 150, 1150, 1200]


def run_output() -> bytes:
    import struct
    return bytes(8) + struct.pack("<3I", *TILE0_COUNTERS) + struct.pack("<4I", *TILE1_COUNTERS)


@pytest.fixture
def profiled(tmp_path: Path):
    """The profiled application's package and run output as files."""
    package = tmp_path / "profiled.pkg"
    profiled_application().write(package)
    run = tmp_path / "run.bin"
    run.write_bytes(run_output())
    return package, run
