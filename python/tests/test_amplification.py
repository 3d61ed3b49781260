"""No input makes reading build records out of proportion to its size: a
list of one-byte or zero-size elements where records are expected, or one
list reached through many pointers, is refused before its records are made,
and reading it stays within a few times the input's size in memory."""

from __future__ import annotations

import struct
import subprocess
import sys
import textwrap

import pytest

import zor_package as zp

REFUSAL = "a list holds more records than a message of its size may make"


class Message:
    """A message of one segment written word by word."""

    def __init__(self) -> None:
        self.words = [0]  # the root pointer

    def allocate(self, count: int) -> int:
        self.words.extend([0] * count)
        return len(self.words) - count

    def point(self, at: int, target: int, kind: int, upper: int) -> None:
        offset = (target - at - 1) & 0x3FFFFFFF
        self.words[at] = (offset << 2) | kind | (upper << 32)

    def structure(self, at: int, data: int, pointers: int) -> int:
        start = self.allocate(data + pointers)
        self.point(at, start, 0, data | (pointers << 16))
        return start

    def structures(self, at: int, count: int, data: int, pointers: int) -> int:
        tag = self.allocate(1 + count * (data + pointers))
        self.point(at, tag, 1, 7 | ((count * (data + pointers)) << 3))
        self.words[tag] = (count << 2) | (data << 32) | (pointers << 48)
        return tag + 1

    def one_byte_list(self, at: int, count: int) -> None:
        self.point(at, self.allocate((count + 7) // 8), 1, 2 | (count << 3))

    def zero_size_list(self, at: int, count: int) -> None:
        tag = self.allocate(1)
        self.point(at, tag, 1, 7)
        self.words[tag] = count << 2

    def share(self, at: int, pointer: int) -> None:
        """Points `at` at the object of the list pointer at `pointer`."""
        offset = ((self.words[pointer] & 0xFFFFFFFF) >> 2) - (1 << 30 if self.words[pointer] & 0x80000000 else 0)
        self.point(at, pointer + 1 + offset, 1, self.words[pointer] >> 32)

    def text(self, at: int, text: bytes) -> None:
        start = self.allocate(len(text) // 8 + 1)
        padded = text.ljust((len(text) // 8 + 1) * 8, b"\0")
        self.words[start:start + len(padded) // 8] = struct.unpack(f"<{len(padded) // 8}Q", padded)
        self.point(at, start, 1, 2 | ((len(text) + 1) << 3))

    def framed(self, padding: int) -> bytes:
        self.allocate(padding)
        return struct.pack("<II", 0, len(self.words)) + struct.pack(f"<{len(self.words)}Q", *self.words)


def with_list(message: Message, pointer: int, shape: str, count: int) -> None:
    if shape == "one-byte":
        message.one_byte_list(pointer, count)
    elif shape == "zero-size":
        message.zero_size_list(pointer, count)
    else:
        raise ValueError(shape)


def report(shape: str, count: int, padding: int = 0, sharers: int = 1) -> bytes:
    """Tiles whose samples (records of one data word and one pointer) are
    the list `shape`, shared by `sharers` tiles."""
    message = Message()
    root = message.structure(0, 2, 1)
    message.words[root] = zp.PROFILE_SCHEMA_VERSION
    tiles = message.structures(root + 2, sharers, 1, 1)
    if shape == "shared":
        message.structures(tiles + 1, count, 1, 1)
    else:
        with_list(message, tiles + 1, shape, count)
    for tile in range(1, sharers):
        message.share(tiles + 2 * tile + 1, tiles + 1)
    return message.framed(padding)


def package(shape: str, count: int, padding: int = 0) -> bytes:
    """A package whose one profile plan's steps are the list `shape`."""
    message = Message()
    root = message.structure(0, 2, 12)
    message.words[root] = zp.PACKAGE_SCHEMA_VERSION | (0x4C000 << 32)
    message.words[root + 1] = 0x9C000
    message.text(root + 2 + 1, b"zor21")
    plans = message.structures(root + 2 + 9, 1, 1, 1)
    with_list(message, plans + 1, shape, count)
    return message.framed(padding)


CASES = [
    ("report", "one-byte", lambda: report("one-byte", 1 << 20)),
    ("report", "zero-size", lambda: report("zero-size", 90_000, padding=100_000)),
    ("report", "shared", lambda: report("shared", 1000, padding=110_000, sharers=50)),
    ("package", "one-byte", lambda: package("one-byte", 1 << 20)),
    ("package", "zero-size", lambda: package("zero-size", 90_000, padding=100_000)),
]


@pytest.mark.parametrize(("kind", "shape", "make"), CASES, ids=[f"{k}-{s}" for k, s, _ in CASES])
def test_amplifying_lists_are_refused_at_the_list(kind, shape, make, tmp_path):
    data = make()
    readers = [zp.ProfileReport.read] if kind == "report" else [zp.decode, zp.read]
    for read in readers:
        with pytest.raises(zp.PackageError) as refused:
            read(data)
        assert refused.value.description == REFUSAL
        assert refused.value.location.endswith("/samples" if kind == "report" else "/steps")
    if kind == "package":
        path = tmp_path / "package.bin"
        path.write_bytes(data)
        with pytest.raises(zp.PackageError, match=REFUSAL):
            zp.open(path)


def test_small_lists_of_small_elements_still_read():
    assert [len(tile.samples) for tile in zp.ProfileReport.read(report("one-byte", 100)).tiles] == [100]
    assert [len(tile.samples) for tile in zp.ProfileReport.read(report("zero-size", 100)).tiles] == [100]
    assert [len(plan.steps) for plan in zp.decode(package("one-byte", 100)).profile_tiles] == [100]


def test_reading_an_amplifying_list_stays_within_eight_times_its_size():
    # A fresh interpreter, so that the peak is this reading's own.
    script = textwrap.dedent(f"""
        import resource, sys
        sys.path[:0] = {sys.path!r}
        import test_amplification as t, zor_package as zp
        data = t.report("one-byte", 8 << 20)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        try:
            zp.ProfileReport.read(data)
        except zp.PackageError:
            pass
        grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 - before
        print(grown, len(data))
    """)
    grown, size = map(int, subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                                          text=True).stdout.split())
    assert grown <= 8 * size + (64 << 20)
