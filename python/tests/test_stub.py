"""The type stub and the docstrings describe the module as it is."""

from __future__ import annotations

import ast
import inspect
from pathlib import Path

import zor_package as zp

STUB = Path(zp.__file__).with_name("__init__.pyi")


def stub_classes() -> dict[str, ast.ClassDef]:
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def test_stub_names_every_export_and_every_record_field_in_order():
    classes = stub_classes()
    names = {node.target.id for node in ast.parse(STUB.read_text()).body if isinstance(node, ast.AnnAssign)}
    names |= {node.name for node in ast.parse(STUB.read_text()).body if isinstance(node, ast.FunctionDef)}
    assert set(zp.__all__) <= names | set(classes)
    for name in zp.__all__:
        exported = getattr(zp, name)
        if isinstance(exported, type) and hasattr(exported, "_fields"):
            fields = [node.target.id for node in classes[name].body if isinstance(node, ast.AnnAssign)]
            assert fields == list(exported._fields), name


def test_everything_public_has_a_docstring():
    for name in zp.__all__:
        exported = getattr(zp, name)
        if not (isinstance(exported, type) or callable(exported)):
            continue
        assert inspect.getdoc(exported), name
        if isinstance(exported, type):
            for member in dir(exported):
                value = getattr(exported, member)
                if not member.startswith("_") and callable(value):
                    assert inspect.getdoc(value), f"{name}.{member}"
