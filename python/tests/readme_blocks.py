"""The code blocks of a section of the README, for the tests that run them
as written."""

from __future__ import annotations

import os
import re
from pathlib import Path

README = Path(os.environ.get("ZOR_README", Path(__file__).resolve().parents[2] / "README.md"))


def section_blocks(heading: str, language: str) -> list[str]:
    """The `language` blocks under the second-level `heading`, in order."""
    text = README.read_text(encoding="utf-8")
    parts = text.split(f"\n## {heading}\n", 1)
    assert len(parts) == 2, f"README has no section \"## {heading}\""
    section = parts[1].split("\n## ", 1)[0]
    return re.findall(rf"^```{language}\n(.*?)^```", section, re.S | re.M)
