#!/usr/bin/env python3
"""The include check run over small checkouts: a layered one passes, and one
back edge of each kind planted in it is reported with its file, line and rule."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).with_name("check_dependencies.py")

# A checkout that keeps every rule, with the edges each kind of file may have.
LAYERED = {
    "include/zor/package/error.hpp": "#include <string>\n",
    "include/zor/package/files.hpp": '#include "zor/package/error.hpp"\n',
    "include/zor/package/layout.hpp": "",
    # A kept edge between public headers.
    "include/zor/package/model.hpp": "#include <zor/package/files.hpp>\n",
    "include/zor/package/package.hpp": "#include <zor/package/files.hpp>\n#include <zor/package/layout.hpp>\n",
    "src/base/failure.hpp": "#include <zor/package/error.hpp>\n",
    "src/model/layout.hpp": '#include "base/failure.hpp"\n#include "layout_parts.hpp"\n',
    "src/model/layout_parts.hpp": "",
    "src/check/validate.cpp": ('#include "model/layout.hpp"\n#include "base/failure.hpp"\n'
                               "#include <zor/package/layout.hpp>\n"),
    "src/format/segment_table.hpp": '#include <capnp/message.h>\n#include <kj/array.h>\n',
    "src/format/writer.cpp": '#include "application.capnp.h"\n#include "check/validate.hpp"\n',
    "src/check/validate.hpp": "",
    "src/io/file_input.cpp": '#include "format/segment_table.hpp"\n#include "check/validate.hpp"\n',
    "tools/zorpkg/files.hpp": "#include <zor/package/files.hpp>\n",
    "tools/zorpkg/commands/show.cpp": '#include "files.hpp"\n#include <CLI/CLI.hpp>\n',
    "python/src/module.cpp": ('#include "native.hpp"\n#include <zor/package/files.hpp>\n'
                              '// #include "format/segment_table.hpp"\n'),
    "python/src/native.hpp": "#include <pybind11/pybind11.h>\n",
    "tools/zorpkg/native.hpp": "",  # the module's "native.hpp" is its own, beside it
    "fuzz/make_corpus.cpp": '#include "support/full_application.hpp"\n',
    "tests/support/full_application.hpp": '#include "format/segment_table.hpp"\n',
    "bench/package_bench.cpp": '#include <capnp/serialize.h>\n#include "application.capnp.h"\n',
    # Generated headers in a build tree are not sources of the checkout.
    "build/default/schema/application.capnp.h": '#include <capnp/generated-header-support.h>\n',
}

# One planted back edge of each kind: the file, its text, and the line the
# check must print for it.
PLANTED = [
    ("src/model/bytes.cpp", "#include <vector>\n#include <kj/array.h>\n",
     "src/model/bytes.cpp:2: [message-layer] <kj/array.h>: includes the message layer (kj/array.h)"),
    ("include/zor/package/npy.hpp", '#include "profile.capnp.h"\n',
     'include/zor/package/npy.hpp:1: [message-layer] "profile.capnp.h": includes the message layer'),
    ("tools/zorpkg/raw.cpp", "#include <capnp/message.h>\n",
     "tools/zorpkg/raw.cpp:1: [message-layer] <capnp/message.h>"),
    ("src/base/upward.cpp", '#include "model/layout.hpp"\n',
     'src/base/upward.cpp:1: [components] "model/layout.hpp": base/ includes src/model/layout.hpp; '
     "base/ may use no other component"),
    ("src/model/sideways.cpp", '#include "check/validate.hpp"\n',
     'src/model/sideways.cpp:1: [components] "check/validate.hpp": model/ includes src/check/validate.hpp; '
     "model/ may use base/"),
    ("src/profile/stored.cpp", '#include "format/segment_table.hpp"\n',
     'src/profile/stored.cpp:1: [model-only] "format/segment_table.hpp": profile/ includes '
     "src/format/segment_table.hpp; check/, profile/ and inspect/ work on the model and never include format/ or io/"),
    ("src/inspect/opened.cpp", '#include "../io/file_input.hpp"\n',
     'src/inspect/opened.cpp:1: [model-only] "../io/file_input.hpp": inspect/ includes src/io/file_input.hpp'),
    ("src/io/file_input.hpp", "", None),
    ("src/model/tested.cpp", '#include "support/full_application.hpp"\n',
     'src/model/tested.cpp:1: [library-only] "support/full_application.hpp": the library includes '
     "tests/support/full_application.hpp, which is not part of it"),
    ("src/io/from_tool.cpp", '#include "files.hpp"\n',
     'src/io/from_tool.cpp:1: [no-tool] "files.hpp": the library includes the tool\'s tools/zorpkg/files.hpp'),
    ("include/zor/package/version.hpp", '#include "base/failure.hpp"\n',
     'include/zor/package/version.hpp:1: [public-only] "base/failure.hpp": a public header includes the private '
     "src/base/failure.hpp"),
    # Public headers count as their owner's.
    ("src/base/quoting.cpp", "#include <zor/package/layout.hpp>\n",
     "src/base/quoting.cpp:1: [components] <zor/package/layout.hpp>: base/ includes include/zor/package/layout.hpp, "
     "a header of model/; base/ may use no other component"),
    ("src/inspect/sized.cpp", '#include "zor/package/files.hpp"\n',
     'src/inspect/sized.cpp:1: [model-only] "zor/package/files.hpp": inspect/ includes include/zor/package/files.hpp, '
     "a header of io/"),
    ("include/zor/package/validate.hpp", "#include <zor/package/files.hpp>\n",
     "include/zor/package/validate.hpp:1: [model-only] <zor/package/files.hpp>: check/ includes "
     "include/zor/package/files.hpp, a header of io/"),
    ("src/io/everything.cpp", "#include <zor/package/package.hpp>\n",
     "src/io/everything.cpp:1: [components] <zor/package/package.hpp>: includes include/zor/package/package.hpp, "
     "which holds every public header"),
    ("include/zor/package/unowned.hpp", "",
     "include/zor/package/unowned.hpp:1: [components] this public header is not in the owner table"),
    ("src/newpart/thing.cpp", "",
     "src/newpart/thing.cpp:1: [components] this file is in src/newpart/, which is not in the component table"),
    ("tools/zorpkg/private.cpp", '#include "format/segment_table.hpp"\n',
     'tools/zorpkg/private.cpp:1: [public-only] "format/segment_table.hpp": includes the library\'s private '
     "src/format/segment_table.hpp; programs use the public headers <zor/package/...>"),
    ("python/src/json.cpp", "#include <string>\n#include <files.hpp>\n",
     "python/src/json.cpp:2: [no-tool] <files.hpp>: includes the tool's tools/zorpkg/files.hpp; "
     "python/ must build without the tool"),
    ("fuzz/pack.cpp", '#include "commands/show.cpp"\n',
     'fuzz/pack.cpp:1: [no-tool] "commands/show.cpp": includes the tool\'s tools/zorpkg/commands/show.cpp'),
]


def checkout(files):
    directory = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = Path(directory.name, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return directory


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True, check=False)


class CheckDependenciesTest(unittest.TestCase):
    def test_layered_checkout_passes(self):
        with checkout(LAYERED) as root:
            result = run_check(root)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_each_planted_edge_is_reported_and_nothing_else(self):
        files = dict(LAYERED)
        files.update({name: text for name, text, _ in PLANTED})
        with checkout(files) as root:
            result = run_check(root)
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        expected = [line for _, _, line in PLANTED if line]
        self.assertEqual(len(lines), len(expected), result.stdout)
        for line in expected:
            with self.subTest(line=line):
                self.assertTrue(any(printed.startswith(line) for printed in lines), result.stdout)


if __name__ == "__main__":
    unittest.main()
