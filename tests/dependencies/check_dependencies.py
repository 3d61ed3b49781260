#!/usr/bin/env python3
"""Checks the #include edges of the sources against the layering of the project.

The library (src/, include/) is built from components, one folder each under
src/, that may see the private headers of the components below them only,
and the public headers of those components and their own (each public header
has an owner); the build enforces the first part (src/CMakeLists.txt), this
check all of it;
the message layer (Cap'n Proto, kj and the headers generated from the
schemas) stays inside src/format/; and the programs around the library
(tools/, python/, fuzz/, bench/) build against its public headers
<zor/package/...>, so that they work with an installed library and the Python
module, the fuzz targets and the benchmarks do not need the tool.

Usage: check_dependencies.py [ROOT]   (ROOT defaults to this checkout)

Every include that breaks a rule is listed as "file:line: [rule] why"; the
exit status is 1 if any does, 0 otherwise.
"""

import os
import re
import sys
from pathlib import Path

# The private headers each component under src/ may include, besides its own.
# A new component is one line here.
COMPONENT_USES = {
    "base": (),
    "model": ("base",),
    "check": ("model", "base"),
    "format": ("model", "check", "base"),
    "profile": ("model", "base"),
    "inspect": ("model", "base"),
    "io": ("format", "check", "model", "base"),
    "json": ("model", "base"),
}
# The component that owns each public header of include/zor/package/: the
# one whose sources implement what it declares, or whose concern a header of
# declarations alone is. A library file that includes a public header uses
# its owner, as if it included one of the owner's private headers; a public
# header is judged as a file of its owner. A new public header is one line
# here.
PUBLIC_HEADER_OWNERS = {
    "byte_sink.hpp": "base",
    "enum_names.hpp": "base",
    "error.hpp": "base",
    "log.hpp": "base",
    "padded_bytes.hpp": "base",
    "quoted.hpp": "base",
    "string_sink.hpp": "base",
    "suggest.hpp": "base",
    "version.hpp": "base",
    "debug_text.hpp": "model",
    "element_types.hpp": "model",
    "fields.hpp": "model",
    "layout.hpp": "model",
    "model.hpp": "model",
    "validate.hpp": "check",
    "warnings.hpp": "check",
    "file_kind.hpp": "format",
    "package_view.hpp": "format",
    "chrome_trace.hpp": "profile",
    "frequency.hpp": "profile",
    "profile.hpp": "profile",
    "profile_compare.hpp": "profile",
    "profile_html.hpp": "profile",
    "profile_summary.hpp": "profile",
    "profile_timeline.hpp": "profile",
    "diff.hpp": "inspect",
    "extract.hpp": "inspect",
    "memory_map.hpp": "inspect",
    "npy.hpp": "inspect",
    "files.hpp": "io",
    "mapped_file.hpp": "io",
    "opened_files.hpp": "io",
    "json.hpp": "json",
}
# Everything the library offers, for programs; it belongs to no component,
# and a library file includes the headers it uses instead.
UMBRELLA_HEADER = "package.hpp"
# Edges between public headers that the table above refuses and that the
# design keeps, with the reason.
KEPT_PUBLIC_EDGES = {
    ("model.hpp", "files.hpp"):
        "the model's read_file members, which io/ implements, take their default input limit from files.hpp",
}
PUBLIC_HEADERS = Path("include", "zor", "package")

# Components that work on the model alone, never on the stored form or on
# files; the table above already keeps them there, this names the reason.
MODEL_ONLY = ("check", "profile", "inspect")
STORAGE = ("format", "io")

LIBRARY = ("src", "include")
PROGRAMS = ("tools", "python", "fuzz", "bench")
# The benchmarks measure the message layer itself as the floor the library
# is compared with; nothing else outside src/format/ may include it.
MESSAGE_LAYER_USERS = ("src/format", "bench")

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".ipp", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
MESSAGE_LAYER = re.compile(r"^(capnp|kj)/|\.capnp\.h$")


def is_source(path):
    return path.suffix in SOURCE_SUFFIXES


def skipped_directory(name):
    # Build trees hold generated and copied headers, not sources.
    return name.startswith((".", "build", "cmake-build")) or name == "__pycache__"


def repository_files(root):
    """Every source file of the checkout, as paths relative to root."""
    files = []
    for directory, subdirectories, names in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories if not skipped_directory(d))
        for name in sorted(names):
            path = Path(directory, name).relative_to(root)
            if is_source(path):
                files.append(path)
    return files


class Resolver:
    """Finds the file of the checkout an include names, as the compiler would
    with the project's include directories: the including file's folder for
    "quoted" names, then include/ and src/, then any folder that holds a file
    of that name (a folder added as an include directory)."""

    def __init__(self, files):
        self.files = set(files)
        self.by_name = {}
        for path in files:
            self.by_name.setdefault(path.name, []).append(path)

    def resolve(self, including, name, quoted):
        if quoted:
            beside = Path(os.path.normpath(including.parent / name))
            if beside in self.files:
                return [beside]
        for base in LIBRARY:
            rooted = Path(base, name)
            if rooted in self.files:
                return [rooted]
        suffix = "/" + name.lstrip("./")
        named = self.by_name.get(Path(name).name, [])
        return [path for path in named if ("/" + path.as_posix()).endswith(suffix)]


def area_of(path):
    return path.parts[0]


def component_of(path):
    """The component folder of a path under src/, or None for src/ itself."""
    return path.parts[1] if area_of(path) == "src" and len(path.parts) > 2 else None


def is_public_header(path):
    return path.parent == PUBLIC_HEADERS


def owner_of(path):
    """The component a library file belongs to: its folder under src/, or
    the owner of a public header; None for the umbrella header and for files
    the tables leave out (reported on their own)."""
    if area_of(path) == "include":
        return PUBLIC_HEADER_OWNERS.get(path.name) if is_public_header(path) else None
    return component_of(path)


def message_layer_rule(path, name):
    if not MESSAGE_LAYER.search(name):
        return None
    if any(path.as_posix().startswith(user + "/") for user in MESSAGE_LAYER_USERS):
        return None
    return ("message-layer",
            f"includes the message layer ({name}); only src/format/ may, and the benchmarks' floor")


def component_rule(own, used, target):
    """The rule that `own` breaks by using `used` through `target`, if any."""
    if own is None or used is None or used == own:
        return None
    what = target.as_posix() if area_of(target) == "src" else f"{target.as_posix()}, a header of {used}/"
    if own in MODEL_ONLY and used in STORAGE:
        return ("model-only", f"{own}/ includes {what}; check/, profile/ and inspect/ work on the model "
                              "and never include format/ or io/")
    allowed = COMPONENT_USES[own]
    if used in allowed:
        return None
    listed = ", ".join(f"{c}/" for c in allowed) if allowed else "no other component"
    return ("components", f"{own}/ includes {what}; {own}/ may use {listed}")


def library_rule(path, target):
    """An include of a library file (src/, include/) that resolves to target."""
    source_area, target_area = area_of(path), area_of(target)
    if target_area == "tools":
        return ("no-tool",
                f"the library includes the tool's {target.as_posix()}; the tool builds on the library, not the reverse")
    if target_area not in LIBRARY:
        return ("library-only", f"the library includes {target.as_posix()}, which is not part of it")
    if source_area == "include" and target_area == "src":
        return ("public-only",
                f"a public header includes the private {target.as_posix()}; public headers include public ones only")
    if target_area == "include" and target.name == UMBRELLA_HEADER and is_public_header(target):
        return ("components", f"includes {target.as_posix()}, which holds every public header; "
                              "the library includes the headers it uses")
    if (path.name, target.name) in KEPT_PUBLIC_EDGES and is_public_header(path) and is_public_header(target):
        return None
    return component_rule(owner_of(path), owner_of(target), target)


def program_rule(path, target):
    """An include of a program around the library that resolves to target."""
    target_area = area_of(target)
    if target_area == "src":
        return ("public-only", f"includes the library's private {target.as_posix()}; "
                               "programs use the public headers <zor/package/...>")
    if target_area == "tools" and area_of(path) != "tools":
        return ("no-tool", f"includes the tool's {target.as_posix()}; {area_of(path)}/ must build without the tool")
    return None


def edge_rule(path, name, targets):
    rule = message_layer_rule(path, name)
    if rule:
        return rule
    check = library_rule if area_of(path) in LIBRARY else program_rule
    for target in targets:
        rule = check(path, target)
        if rule:
            return rule
    return None


def includes(root, path):
    with open(root / path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            found = INCLUDE.match(line)
            if found:
                yield number, found.group(1) == '"', found.group(2).strip()


def spelled(name, quoted):
    return f'"{name}"' if quoted else f"<{name}>"


def unplaced_rule(path):
    """Why a library file belongs to no component of the tables, if it does not."""
    if area_of(path) == "src":
        own = component_of(path)
        if own in COMPONENT_USES:
            return None
        table = f"the component table of {Path(__file__).name}"
        return "this file is " + ("outside the component folders" if own is None
                                  else f"in src/{own}/, which is not in {table}")
    if area_of(path) == "include" and path.name != UMBRELLA_HEADER and owner_of(path) is None:
        return (f"this public header is not in the owner table of {Path(__file__).name}"
                if is_public_header(path) else f"this header lies outside {PUBLIC_HEADERS.as_posix()}/")
    return None


def violations(root):
    """(path, line, include as written, rule, why) for every edge that breaks a rule."""
    files = repository_files(root)
    resolver = Resolver(files)
    found = []
    for path in files:
        if area_of(path) not in LIBRARY + PROGRAMS:
            continue
        unplaced = unplaced_rule(path)
        if unplaced:
            found.append((path, 1, "", "components", unplaced))
            continue
        for number, quoted, name in includes(root, path):
            rule = edge_rule(path, name, resolver.resolve(path, name, quoted))
            if rule:
                written = spelled(name, quoted)
                found.append((path, number, written, rule[0], f"{written}: {rule[1]}"))
    return found


def main(arguments):
    root = Path(arguments[1] if len(arguments) > 1 else Path(__file__).resolve().parents[2]).resolve()
    failed = False
    for path, line, _, rule, why in violations(root):
        print(f"{path.as_posix()}:{line}: [{rule}] {why}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
