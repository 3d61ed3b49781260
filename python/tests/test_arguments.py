"""Numbers, clock rates and enumerations are taken in the forms a caller
has them in (numpy's scalars, a rate with a unit, an enumerator's name),
and a value that fits no form is refused where it is given, naming the
argument, without showing what else the call was given."""

from __future__ import annotations

import numpy as np
import pytest

import zor_package as zp
from conftest import BASE, profiled_application, run_output


def test_numpy_integer_scalars_count_as_ints():
    segment = zp.Segment(address=np.uint32(BASE), memory_size=np.int64(4), data=b"\x01")
    application = zp.Application(tiles=[zp.TileImage(physical_tile=np.uint32(0), segments=[segment])])
    assert zp.read(application.to_bytes()) == zp.Application(
        tiles=[zp.TileImage(physical_tile=0, segments=[zp.Segment(address=BASE, memory_size=4, data=b"\x01")])])
    assert list(application.tile_image(np.uint8(0))) == [1, 0, 0, 0]
    report = profiled_application().profile_report(run_output(), np.uint64(7))
    assert report.clock_hz == 7 and report.summary(top=np.int32(1)) == report.summary(top=1)


@pytest.mark.parametrize("clock_hz, hertz", [
    (1_500_000_000, 1_500_000_000),
    (1.5e9, 1_500_000_000),
    (np.float64(2e9), 2_000_000_000),
    (np.float32(1.5e9), 1_500_000_000),
    (np.float16(2048), 2048),
    (np.longdouble(2**63), 2**63),
    ("1.5e9", 1_500_000_000),
    ("1.5GHz", 1_500_000_000),
    ("1330mhz", 1_330_000_000),
    (0, 0),
    (2**64 - 1, 2**64 - 1),
])
def test_clock_rates_in_the_forms_zorpkg_takes(clock_hz, hertz, zorpkg, profiled):
    derived = profiled_application().profile_report(run_output(), clock_hz)
    assert derived.clock_hz == hertz
    assert zp.open(profiled[0]).profile_report(run_output(), clock_hz=clock_hz) == derived
    assert zp.ProfileReport(clock_hz=clock_hz).clock_hz == hertz
    if isinstance(clock_hz, str):
        stored = profiled[0].with_name("run.rep")
        zorpkg("profile", profiled[0], "--runtime-output", profiled[1], "--clock-hz", clock_hz, "-o", stored)
        assert zp.ProfileReport.read(stored) == derived


@pytest.mark.parametrize("clock_hz, error, message", [
    (1.5, ValueError, r"clock_hz: 1\.5 is not a whole number of hertz from 0 to 18446744073709551615"),
    (float("inf"), ValueError, "clock_hz: inf is not a whole number of hertz"),
    (-1, ValueError, r"clock_hz: -1 is out of range .*\(0 to 18446744073709551615\)"),
    (2**64, ValueError, r"clock_hz: 18446744073709551616 is out of range"),
    ("1.5Hz", ValueError, "clock_hz: '1.5Hz' is not a whole number of hertz"),
    (np.float32(1.5), ValueError, r"clock_hz: .*1\.5\)? is not a whole number of hertz"),
    (np.float32(-1), ValueError, "clock_hz: .*-1.0.* is not a whole number of hertz"),
    (np.float32("nan"), ValueError, "clock_hz: .*nan.* is not a whole number of hertz"),
    (np.longdouble(2**64), ValueError, "clock_hz: .* is not a whole number of hertz"),
    # Whole once cut to a Python float, but not as it was given.
    (np.longdouble(2**53) + np.longdouble(0.5), ValueError, "is not a whole number of hertz"),
    ("fast", ValueError, "clock_hz: 'fast' is not a frequency"),
    ("9" * 5000, ValueError, r"clock_hz: '9{40}'\.\.\. is not"),
    (b"1GHz", TypeError, "clock_hz must be an int, a float or a str"),
    (None, TypeError, "clock_hz must be .*, not NoneType"),
])
def test_clock_rates_out_of_range_or_form_name_the_argument_and_show_no_buffer(clock_hz, error, message):
    buffer = run_output() * 1000
    for call in (lambda: profiled_application().profile_report(buffer, clock_hz),
                 lambda: zp.ProfileReport(clock_hz=clock_hz)):
        with pytest.raises(error, match=message) as raised:
            call()
        assert len(str(raised.value)) < 200


@pytest.mark.parametrize("physical_tile, error, message", [
    (2**32, ValueError, r"physical_tile: 4294967296 is out of range .*\(0 to 4294967295\)"),
    (-1, ValueError, "physical_tile: -1 is out of range"),
    (0.0, TypeError, "physical_tile: expected an int, not float"),
])
def test_tile_numbers_out_of_range_name_the_argument(physical_tile, error, message, profiled):
    for source in (profiled_application(), zp.open(profiled[0])):
        with pytest.raises(error, match=message):
            source.tile_image(physical_tile)


def test_enumerations_take_a_member_or_its_name_and_compare_by_value():
    by_name = zp.ProfileStep(kind="Compute")
    assert by_name == zp.ProfileStep(kind=zp.ProfileStepKind.Compute) == zp.ProfileStep(kind=1)
    assert by_name.kind is zp.ProfileStepKind.Compute and "ProfileStepKind.Compute" in repr(by_name)
    assert zp.ProfileExchangeActivity(kind="PartnerBusy").kind is zp.ExchangeActivityKind.PartnerBusy
    # A name given after construction is written as the member it names.
    application = profiled_application()
    application.profile_tiles[0].steps[0].kind = "Idle"
    stored = zp.read(application.to_bytes())
    assert stored.profile_tiles[0].steps[0].kind is zp.ProfileStepKind.Idle


@pytest.mark.parametrize("kind, error", [
    ("compute", ValueError),
    ("", ValueError),
    (9, ValueError),
    (1.0, TypeError),
    (True, TypeError),
    (zp.ExchangeActivityKind.Receive, TypeError),
    (None, TypeError),
])
def test_enumerations_refuse_anything_else_at_construction_listing_the_names(kind, error):
    with pytest.raises(error, match="ProfileStep.kind: .*Exchange, Compute, Synchronization, Idle"):
        zp.ProfileStep(kind=kind)
