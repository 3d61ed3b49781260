"""Holds the module's type stub against the module with mypy's stubtest and
type-checks the README's Python example against the stub.

Usage: type_check.py README WORK_DIR (zor_package importable, for example
through PYTHONPATH).
"""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
from pathlib import Path

CHECKS = Path(__file__).resolve().parent


def run(*command: str | Path, cwd: Path) -> None:
    # In `cwd`, where mypy leaves its cache.
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True, check=False, cwd=cwd)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    print(done.stdout.strip())


def main(readme: Path, work: Path) -> None:
    config = CHECKS / "mypy.ini"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    run(sys.executable, "-m", "mypy.stubtest", "--mypy-config-file", config,
        "--allowlist", CHECKS / "stubtest-allowlist.txt", "zor_package", cwd=work)
    match = re.search(r"^## Python\n.*?^```python\n(.*?)^```", readme.read_text(), re.S | re.M)
    if not match:
        sys.exit('README has no Python example under "## Python"')
    example = work / "readme_example.py"
    example.write_text(match.group(1))
    run(sys.executable, "-m", "mypy", "--config-file", config, "--strict", example, cwd=work)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve())
