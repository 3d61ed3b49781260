"""Builds the extension of the wheel with the project's CMake.

The version is the one of project() in CMakeLists.txt, the source that the
library's zor::library_version() and zorpkg --version report as well.
ZOR_CMAKE_BUILD_DIR names a CMake build folder of the project to build the
extension in (an existing one is reused: only what changed is rebuilt);
without it the folder is build/python-wheel of the source tree. setuptools
keeps its own work in the folder setuptools below it, so that the source
tree stays clean. The extension is built for the interpreter running this
build.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent
BUILD_DIR = Path(os.environ.get("ZOR_CMAKE_BUILD_DIR") or SOURCE / "build" / "python-wheel").resolve()
SETUPTOOLS_DIR = BUILD_DIR / "setuptools"


def project_version() -> str:
    found = re.search(r"^project\(\s*zor_package\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)",
                      (SOURCE / "CMakeLists.txt").read_text(), re.M)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures (once) and builds the target of the extension, then puts
    the library it made where setuptools packs it."""

    def build_extension(self, extension: Extension) -> None:
        build_dir = BUILD_DIR
        if not (build_dir / "CMakeCache.txt").is_file():
            python = sys.executable
            subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", f"-DZOR_PYTHON={python}", "-DZOR_BUILD_TESTS=OFF",
                            "-DZOR_BUILD_TOOLS=OFF", "-DZOR_BUILD_BENCH=OFF", "-DZOR_BUILD_PYTHON=ON"],
                           check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "zor_package_native",
                        "--parallel", os.environ.get("ZOR_BUILD_JOBS", "2")], check=True)
        # A reused build folder may be configured for another interpreter,
        # whose extension this one could not load.
        built = build_dir / "python" / "zor_package" / f"_native{sysconfig.get_config_var('EXT_SUFFIX')}"
        if not built.is_file():
            raise RuntimeError(f"{build_dir} builds no extension for {sys.executable} ({built.name}); "
                               "use a build folder configured for this interpreter")
        target = Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


SETUPTOOLS_DIR.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    options={"build": {"build_base": str(SETUPTOOLS_DIR / "build")}, "egg_info": {"egg_base": str(SETUPTOOLS_DIR)}},
    ext_modules=[Extension("zor_package._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
