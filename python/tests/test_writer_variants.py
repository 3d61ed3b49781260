"""Files of older and newer writers (see tests/format/schema_variants): every
way of reading a package or a report gives what it gives for the same
records written by our own writer."""

from __future__ import annotations

import os
import subprocess

import numpy as np
import pytest

import zor_package as zp

GENERATIONS = ["older", "newer"]


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    """The folder the variant writer filled (see write_variant_files.cpp)."""
    writer = os.environ.get("ZOR_VARIANT_WRITER")
    if not writer:
        pytest.skip("ZOR_VARIANT_WRITER does not name the variant writer")
    folder = tmp_path_factory.mktemp("variants")
    subprocess.run([writer, folder], check=True)
    return folder


@pytest.mark.parametrize("generation", GENERATIONS)
def test_packages_read_as_ours(written, generation):
    theirs = written / f"{generation}.pkg"
    expected = zp.read(written / f"{generation}-ours.pkg")
    stored = theirs.read_bytes()
    assert zp.read(theirs) == zp.read(stored) == zp.decode(theirs) == zp.decode(memoryview(stored)) == expected
    run = (written / "run-output.bin").read_bytes()
    with zp.open(theirs) as package:
        assert package.to_application() == expected
        for name in zp.Application._fields:
            assert getattr(package, name) == getattr(expected, name), name
        assert package.to_json() == expected.to_json()
        np.testing.assert_array_equal(package.tile_image(0), expected.tile_image(0))
        np.testing.assert_array_equal(package.extract("bias"), expected.extract("bias"))
        assert package.profile_report(run, 1_000_000) == expected.profile_report(run, 1_000_000)


@pytest.mark.parametrize("generation", GENERATIONS)
def test_reports_read_as_ours(written, generation):
    theirs = written / f"{generation}.bin"
    expected = zp.ProfileReport.read(written / f"{generation}-ours.bin")
    assert zp.ProfileReport.read(theirs) == zp.ProfileReport.read(theirs.read_bytes()) == expected
    assert zp.read_reports([theirs], labels=["run"]).equals(zp.read_reports([written / f"{generation}-ours.bin"],
                                                                            labels=["run"]))
