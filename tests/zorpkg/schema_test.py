"""The JSON Schema that `zorpkg schema` prints: a valid schema that describes
every record and field, and that takes and refuses what `zorpkg pack` takes
and refuses, value by value.

Usage: schema_test.py ZORPKG
"""

import json
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

ZORPKG = sys.argv[1]

# Documents next to a minimal valid one, each changed in one value; whether
# pack reads it (rules aside: every document here is loadable once read).
TILE = {"physical_tile": 0, "entry_point": 0x4c000, "command_address": 0x4c100, "diagnostic_address": 0x4c200,
        "segments": [{"address": 0x4c000, "memory_size": 8, "data": "01020304"}]}


def with_tile(**changes):
    return {"tiles": [{**TILE, **changes}]}


def with_segment(**changes):
    return with_tile(segments=[{**TILE["segments"][0], **changes}])


CASES = [
    ("the minimal document", with_tile(), True),
    ("hex strings for numbers", with_tile(entry_point="0x4c000"), True),
    ("upper-case hex data", with_segment(data="0A0B"), True),
    ("a kind by name", {**with_tile(), "profile_tiles": [{"physical_tile": 0, "steps": [{"kind": "Idle"}]}]}, True),
    ("the largest 32-bit value", with_segment(flags=4294967295), True),
    ("the largest 64-bit value", {**with_tile(), "host_exchange": {"command_offset": 18446744073709551615}}, True),
    ("an unknown field", {**with_tile(), "target": "zor21"}, False),
    ("an unknown field in a record", with_segment(adress=1), False),
    ("a 32-bit value out of range", with_segment(flags=4294967296), False),
    ("a negative number", with_segment(flags=-1), False),
    ("a fraction", with_segment(flags=1.5), False),
    ("a string for a number", with_segment(flags="one"), False),
    ("odd hex data", with_segment(data="012"), False),
    ("data that is not hex", with_segment(data="zz"), False),
    ("an unknown kind", {**with_tile(), "profile_tiles": [{"physical_tile": 0, "steps": [{"kind": "Nap"}]}]}, False),
    ("a number for a text", {**with_tile(), "compiler_version": 7}, False),
    ("an object for a list", {"tiles": {}}, False),
]


def described_everywhere(schema):
    """Every record and field the schema defines has a description."""
    missing = []
    for name, record in schema["$defs"].items():
        if not record.get("description"):
            missing.append(name)
        if record.get("additionalProperties") is not False:
            missing.append(f"{name} takes unknown fields")
        missing += [f"{name}.{field}" for field, value in record["properties"].items() if not value.get("description")]
    return missing


def main():
    printed = subprocess.run([ZORPKG, "schema"], capture_output=True, check=True, text=True).stdout
    schema = json.loads(printed)
    jsonschema.Draft202012Validator.check_schema(schema)
    failures = [f"not described: {name}" for name in described_everywhere(schema)]
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as folder:
        for what, document, readable in CASES:
            source = Path(folder) / "case.json"
            source.write_text(json.dumps(document), encoding="utf-8")
            packed = subprocess.run([ZORPKG, "pack", str(source), "-o", str(Path(folder) / "case.pkg")],
                                    capture_output=True, text=True)
            accepted = validator.is_valid(document)
            if (packed.returncode == 0) != readable:
                failures.append(f"{what}: pack exited {packed.returncode}: {packed.stderr.strip()}")
            if accepted != readable:
                failures.append(f"{what}: the schema {'takes' if accepted else 'refuses'} it")
    for failure in failures:
        print(failure)
    print(f"schema: {len(CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
