"""Installs the module as a user does and runs the README's Python example
with it: builds the wheel (python3 -m build --wheel --no-isolation), installs
it into a fresh virtual environment that sees the system's packages (numpy),
runs the example there, far from the source and build trees, then installs
once more from the source tree (pip install --no-build-isolation .).

Usage: wheel_check.py SOURCE_DIR BUILD_DIR WORK_DIR
BUILD_DIR is a configured CMake build of the project, reused for the
extension; WORK_DIR is emptied first.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path


def run(*command, **options) -> subprocess.CompletedProcess:
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True, check=False, **options)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done


def readme_example(readme: Path) -> str:
    match = re.search(r"^## Python\n.*?^```python\n(.*?)^```", readme.read_text(), re.S | re.M)
    if not match:
        sys.exit('README has no Python example under "## Python"')
    return match.group(1)


def main(source: Path, build: Path, work: Path) -> None:
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # Only what a user's shell has: no PYTHONPATH into the build tree.
    environment = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
    environment |= {"ZOR_CMAKE_BUILD_DIR": str(build), "PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}

    run(sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", work / "dist", source,
        env=environment)
    (wheel,) = (work / "dist").glob("zor_package-*.whl")

    venv = work / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", venv)
    python = venv / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-deps", wheel, env=environment)

    example = work / "example"
    example.mkdir()
    done = run(python, "-c", readme_example(source / "README.md"), cwd=example, env=environment)
    if done.stdout.splitlines()[-1:] != ["matmul"]:
        sys.exit(f"the README example printed:\n{done.stdout}")
    check = ("import sys, zor_package; print(zor_package.__file__.startswith(sys.prefix), zor_package.__version__)")
    installed = run(python, "-c", check, cwd=example, env=environment).stdout.split()
    version = re.search(r"^project\(\s*zor_package\s+VERSION\s+(\S+)", (source / "CMakeLists.txt").read_text(), re.M)
    if installed != ["True", version.group(1)]:
        sys.exit(f"the wheel installed {installed}, not the module of version {version.group(1)} in the environment")

    run(python, "-m", "pip", "uninstall", "--yes", "zor-package", env=environment)
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", source, env=environment)
    installed = run(python, "-c", check, cwd=example, env=environment).stdout.split()
    if installed != ["True", version.group(1)]:
        sys.exit(f"pip install of the source tree installed {installed}")
    print("wheel", wheel.name, "installed and ran the README example")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*(Path(argument).resolve() for argument in sys.argv[1:]))
