"""What importing the module tells: its version, and plainly what is
missing when it cannot be imported."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import zor_package as zp


def test_version_is_that_of_zorpkg(zorpkg):
    assert zorpkg("--version").decode().splitlines()[0].split() == ["zorpkg", zp.__version__]
    assert all(part.isdigit() for part in zp.__version__.split(".")) and zp.__version__.count(".") == 2


def run_import(blocked: str | None, path: list[str] = sys.path) -> subprocess.CompletedProcess:
    # A module set to None in sys.modules cannot be imported, as under an
    # interpreter that lacks it.
    script = (f"import sys; sys.modules[{blocked!r}] = None; " if blocked else "") + "import zor_package"
    # -P: the module is found on `path` only, not in the working folder.
    return subprocess.run([sys.executable, "-P", "-c", script], capture_output=True, text=True, check=False,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(path)})


def test_an_interpreter_without_numpy_is_told_so_in_the_last_line():
    done = run_import("numpy")
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: zor_package needs numpy") and sys.executable in last


def test_an_interpreter_the_module_was_not_built_for_is_told_so_in_the_last_line():
    done = run_import("zor_package._native")
    assert done.returncode != 0
    assert "was not built for the interpreter" in done.stderr.strip().splitlines()[-1]


def test_a_module_without_its_native_part_is_told_so_in_the_last_line(tmp_path):
    # The Python files alone, as where the extension was not built.
    shutil.copytree(Path(zp.__file__).parent, tmp_path / "zor_package", ignore=shutil.ignore_patterns("_native*"))
    done = run_import(None, [str(tmp_path), *sys.path])
    assert done.returncode != 0
    assert "was not built for the interpreter" in done.stderr.strip().splitlines()[-1]
