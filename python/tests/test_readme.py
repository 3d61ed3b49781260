"""The README's Python example runs as written."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

README = Path(os.environ.get("ZOR_README", Path(__file__).resolve().parents[2] / "README.md"))


def test_readme_example_runs(tmp_path):
    match = re.search(r"^## Python\n.*?^```python\n(.*?)^```", README.read_text(), re.S | re.M)
    assert match, "README has no Python example under \"## Python\""
    done = subprocess.run([sys.executable, "-c", match.group(1)], cwd=tmp_path, capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    # What the example's comments say it prints.
    assert printed == ["[[ 0.5  1.5]", " [-2.   4. ]]", "2400 [('Compute', 2000), ('Exchange', 400)]", "matmul"]
    assert (tmp_path / "model.pkg").is_file()
