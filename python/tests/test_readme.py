"""The README's Python example runs as written."""

from __future__ import annotations

import subprocess
import sys

from readme_blocks import section_blocks


def test_readme_example_runs(tmp_path):
    blocks = section_blocks("Python", "python")
    assert blocks, "README has no Python example under \"## Python\""
    done = subprocess.run([sys.executable, "-c", blocks[0]], cwd=tmp_path, capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    # What the example's comments say it prints.
    assert printed == ["[[ 0.5  1.5]", " [-2.   4. ]]", "2400 [('Compute', 2000), ('Exchange', 400)]", "matmul"]
    assert (tmp_path / "model.pkg").is_file()
