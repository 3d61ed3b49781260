"""Every kind of library error reaches Python as PackageError with the
library's description, location and detail."""

from __future__ import annotations

import errno
import os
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


def test_file_errors_carry_errno_and_the_file_name(tmp_path):
    missing = tmp_path / "missing.pkg"
    for reader in (zp.read, zp.open, zp.ProfileReport.read):
        with pytest.raises(zp.PackageError) as raised:
            reader(missing)
        assert (raised.value.kind, raised.value.errno) == ("Io", errno.ENOENT)
        assert raised.value.filename == str(missing)
        # As Python's own: "[Errno 2] No such file or directory: '.../missing.pkg'".
        assert str(raised.value) == str(FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), str(missing)))
    target = tmp_path / "kept.pkg"
    target.write_bytes(b"old")
    application = zp.Application(tiles=[tile(0), tile(0)])
    with pytest.raises(zp.PackageError) as raised:
        application.write(target)
    assert raised.value.filename == str(target)
    assert target.read_bytes() == b"old"
    with pytest.raises(zp.PackageError) as raised:
        application.to_bytes()
    assert raised.value.filename is None


def unreadable(path):
    path.write_bytes(b"x")
    path.chmod(0)
    return path


@pytest.mark.parametrize("call, make_path, os_class", [
    (zp.read, lambda folder: folder / "missing.pkg", FileNotFoundError),
    (zp.open, lambda folder: folder / "missing.pkg", FileNotFoundError),
    (zp.ProfileReport.read, lambda folder: folder, IsADirectoryError),
    (zp.open, unreadable, PermissionError),
    (lambda path: zp.Application(tiles=[tile(0)]).write(path), lambda folder: folder / "no" / "such.pkg",
     FileNotFoundError),
    (lambda path: zp.ProfileReport().write(path), lambda folder: folder, IsADirectoryError),
])
def test_file_errors_are_the_matching_os_error_and_package_error(tmp_path, call, make_path, os_class):
    if os_class is PermissionError and os.geteuid() == 0:
        pytest.skip("root reads any file")
    path = make_path(tmp_path / "unreadable.pkg" if make_path is unreadable else tmp_path)
    with pytest.raises(os_class) as raised:
        call(path)
    error = raised.value
    assert isinstance(error, zp.PackageError) and isinstance(error, zp.PackageOSError)
    assert (error.kind, error.filename) == ("Io", str(path))
    assert error.strerror == os.strerror(error.errno)
    assert str(error) == str(os_class(error.errno, error.strerror, str(path)))
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.filename, again.errno) == (type(error), error.filename, error.errno)


def test_errors_not_from_the_operating_system_are_no_os_errors():
    with pytest.raises(zp.PackageError) as raised:
        zp.read(duplicate_tiles())
    assert not isinstance(raised.value, OSError)


def test_a_broken_file_among_many_is_named_by_the_error(tmp_path):
    reports = []
    for night in range(3):
        reports.append(tmp_path / f"night{night}.rep")
        zp.ProfileReport(clock_hz=night).write(reports[-1])
    reports[1].write_bytes(reports[1].read_bytes()[:20])
    (tmp_path / "broken.pkg").write_bytes(duplicate_tiles())
    for call, path in ((zp.ProfileReport.read, reports[1]), (zp.read, tmp_path / "broken.pkg")):
        with pytest.raises(zp.PackageError) as raised:
            call(path)
        assert not isinstance(raised.value, OSError)
        assert str(raised.value) == f"{raised.value.description}: {str(path)!r}"
    with pytest.raises(zp.PackageError, match=r"night1\.rep"):
        zp.read_reports(reports)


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
    named = pickle.loads(pickle.dumps(zp.PackageError("gone", "Io", filename="a.pkg")))
    assert (named.description, named.kind, named.filename) == ("gone", "Io", "a.pkg")


# Text in each malformed form: bytes that are not UTF-8, text cut inside a
# character, lone surrogates in str (which have no UTF-8 form), NUL.
CUT = '{"compiler_version": "caf\u00e9"}'.encode()[:-3]
MALFORMED_JSON = [
    b'{"compiler_version": "a\xffb"}',
    CUT,
    CUT + b'"}',
    b'{"compi\xe9ler": "1"}',
    b'{"compiler_version": "\xc0\xaf"}',  # an overlong "/"
    b'{"compiler_version": "\xed\xa0\x80"}',  # an encoded surrogate
    b'{"compiler_version": "a"}\xff',
    b'{"compiler_version": "a\x00b"}',
    '{"compiler_version": "a\ud800"}',
    '{"compiler_version": "a\udcff"}',
    '{"compiler_version": "\ud83d"}',
    '{"compiler_version": "a\x00b"}',
    '{"compiler_version": "a\\ud800"}',  # the escape of one
]


@pytest.mark.parametrize("text", MALFORMED_JSON)
def test_malformed_json_text_raises_package_error_saying_where(text):
    with pytest.raises(zp.PackageError) as raised:
        zp.from_json(text)
    error = raised.value
    assert error.kind == "Invalid"
    assert "line 1, column " in error.description
    str(error).encode("utf-8")  # printable as it is


@pytest.mark.parametrize("text", [text for text in MALFORMED_JSON if isinstance(text, bytes)])
def test_malformed_json_errors_are_those_of_zorpkg(text, tmp_path):
    tool = os.environ.get("ZORPKG")
    if not tool:
        pytest.skip("ZORPKG does not name the zorpkg tool")
    import subprocess
    source = tmp_path / "bad.json"
    source.write_bytes(text)
    done = subprocess.run([tool, "pack", source, "-o", tmp_path / "bad.pkg"], capture_output=True, check=False)
    assert done.returncode != 0
    with pytest.raises(zp.PackageError) as raised:
        zp.from_json(text)
    assert raised.value.description in done.stderr.decode("utf-8", "backslashreplace")


@pytest.mark.parametrize("call, kind", [
    (lambda: zp.open("a\ud800.pkg"), "Io"),
    (lambda: zp.open("a\x00.pkg"), "Io"),
    (lambda: zp.read("a\udbff.pkg"), "Io"),
    (lambda: zp.decode("a\x00.pkg"), "Io"),
    (lambda: zp.ProfileReport.read("a\ud800.rep"), "Io"),
    (lambda: zp.Application().write("a\ud800.pkg"), "Io"),
    (lambda: zp.ProfileReport().write("a\x00.rep"), "Io"),
    (lambda: zp.ProfileReport().to_html("a\ud800.html"), "Io"),
    (lambda: zp.ProfileReport().to_chrome_trace("a\ud800.json"), "Io"),
    (lambda: zp.Application(tiles=[tile(0)]).extract("x\ud800"), "Invalid"),
    (lambda: zp.Application(tiles=[tile(0)]).extract("x\x00"), "Invalid"),
    (lambda: zp.Application(tiles=[tile(0)]).extract(b"x\xff"), "Invalid"),
])
def test_names_that_no_file_or_binding_can_have_raise_package_error(call, kind):
    with pytest.raises(zp.PackageError) as raised:
        call()
    assert raised.value.kind == kind
    if kind == "Io":  # the name as it was given
        assert raised.value.filename and repr(raised.value.filename) in str(raised.value)
    str(raised.value).encode("utf-8")


def test_file_names_that_are_not_utf8_work_and_print(tmp_path):
    path = os.path.join(os.fsdecode(tmp_path), os.fsdecode(b"caf\xe9.pkg"))  # holds U+DCE9
    zp.Application(tiles=[tile(0)]).write(path)
    package = zp.open(path)
    assert package.path == path
    assert "caf" in repr(package)
    assert zp.read(path) == package.to_application()


def test_rule_failures_lists_every_rule_broken_first_as_validate_raises(tmp_path):
    # Tiles 0, 0 and 5 with a binding on tile 9: a duplicate tile and a slice
    # on no tile. A package that breaks no rule lists nothing.
    application = zp.decode(duplicate_tiles())
    application.tiles.append(tile(5))
    application.inputs = [zp.Binding(name="in", slices=[zp.RegionSlice(tile=9, tile_address=BASE, size=4)])]
    with pytest.raises(zp.PackageError) as raised:
        application.validate()

    failures = application.rule_failures()
    assert failures.total == len(failures) == 2
    assert [(failure.kind, failure.location) for failure in failures] == [
        ("Invalid", "/tiles/1/physical_tile"), ("Invalid", "/inputs/0/slices/0/tile")]
    first = failures[0]
    assert (first.description, first.detail) == (raised.value.description, raised.value.detail)
    assert all(failure.detail for failure in failures)

    bounded = application.rule_failures(max_count=1)
    assert (len(bounded), bounded.total) == (1, 2)
    assert bounded[0].location == first.location
    assert pickle.loads(pickle.dumps(bounded)).total == 2

    # The package as it is stored, opened in place, lists what decode's copy does.
    path = tmp_path / "broken.pkg"
    path.write_bytes(duplicate_tiles())
    with zp.open(path) as package:
        assert [failure.location for failure in package.rule_failures()] == ["/tiles/1/physical_tile"]
    assert zp.Application(tiles=[tile(0)]).rule_failures() == []
    with pytest.raises(ValueError):
        application.rule_failures(max_count=-1)


def damaged_root(stored: bytes) -> bytes:
    # The root pointer's offset points far past its segment.
    return stored[:8] + b"\xfc\xff\xff\x7f" + stored[12:]


FAULTY_FILES = {
    "empty": lambda package, report: b"",
    "noise": lambda package, report: bytes(range(0x88, 0xc8)),
    "truncated": lambda package, report: package[:40],
    "damaged": lambda package, report: damaged_root(package),
    "null root": lambda package, report: bytes([0, 0, 0, 0, 1, 0, 0, 0]) + bytes(8),
    "json": lambda package, report: b'{"tiles": []}\n',
    "png": lambda package, report: b"\x89PNG\r\n\x1a\n" + bytes(16),
    "report": lambda package, report: report,
}


@pytest.mark.parametrize("fault", FAULTY_FILES)
def test_a_faulty_file_reads_the_same_through_zorpkg_a_pipe_and_python(fault, tmp_path):
    tool = os.environ.get("ZORPKG")
    if not tool:
        pytest.skip("ZORPKG does not name the zorpkg tool")
    import subprocess
    package = zp.Application(tiles=[tile(0)]).to_bytes()
    report = zp.ProfileReport(clock_hz=1).to_bytes()
    path = tmp_path / "faulty.pkg"
    path.write_bytes(FAULTY_FILES[fault](package, report))

    def said(arguments, name, stdin=None):
        done = subprocess.run([tool, *arguments], stdin=stdin, capture_output=True, check=False)
        assert done.returncode == 1
        lines = done.stderr.decode("utf-8", "backslashreplace").splitlines()
        prefix = f"zorpkg: error: {name}: "
        assert lines[0].startswith(prefix), lines
        # The tool's own addition: the command that takes the file.
        return [lines[0][len(prefix):].split(" (try zorpkg ")[0], *(line.strip() for line in lines[1:])]

    from_file = said(["info", str(path)], str(path))
    with open(path, "rb") as file:
        assert said(["info", "-"], "<stdin>", stdin=file) == from_file
    piped = subprocess.Popen(["cat", str(path)], stdout=subprocess.PIPE)
    assert said(["info", "-"], "<stdin>", stdin=piped.stdout) == from_file
    piped.wait()
    for call in (zp.open, zp.read, zp.decode):
        with pytest.raises(zp.PackageError) as raised:
            call(path)
        error = raised.value
        assert error.filename == str(path)
        assert [error.description, *([error.detail] if error.detail else [])] == from_file, call
