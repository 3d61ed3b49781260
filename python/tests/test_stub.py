"""The type stub and the docstrings describe the module as it is."""

from __future__ import annotations

import ast
import inspect
import pydoc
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


def public_objects():
    """Every class and function the package exports and every public method
    of its classes, by name."""
    import zor_package.dask
    yield "dask.read_reports", zor_package.dask.read_reports
    for name in zp.__all__:
        exported = getattr(zp, name)
        if isinstance(exported, type):
            yield name, exported
            for member in dir(exported):
                value = getattr(exported, member)
                if not member.startswith("_") and callable(value):
                    yield f"{name}.{member}", value
        elif callable(exported):
            yield name, exported


def test_everything_public_shows_its_docstring_and_signature():
    for name, value in public_objects():
        assert inspect.getdoc(value), name
        if not isinstance(value, type) and (getattr(value, "__module__", None) or "").startswith("zor_package"):
            inspect.signature(value)  # ValueError where nothing tells it
            assert "PyCapsule" not in pydoc.render_doc(value), name


def test_help_names_the_package_not_its_private_modules():
    import zor_package.dask
    for name, value in [(name, getattr(zp, name)) for name in zp.__all__] + [("dask.read_reports",
                                                                              zor_package.dask.read_reports)]:
        module = getattr(value, "__module__", None) or "zor_package"
        assert module in ("zor_package", "zor_package.dask"), (name, module)
        if callable(value):
            # "Python Library Documentation: function compare in module zor_package"
            assert "zor_package._" not in pydoc.render_doc(value).partition("\n")[0], name


def test_signatures_name_the_keywords_a_call_takes():
    report = zp.ProfileReport()
    assert list(inspect.signature(zp.open).parameters) == ["path"]
    assert str(inspect.signature(report.summary)) == "(*, time_origin='shared', top=0, order='cycles', tiles=False)"
    assert str(inspect.signature(zp.ProfileReport.to_html)) == "(self, path, *, time_origin='shared', top=10)"
    assert str(inspect.signature(zp.ProfileReport)) == "(*, clock_hz=0, tiles=[])"
    assert str(inspect.signature(zp.Segment)) == "(*, address=0, memory_size=0, data=b'', flags=0)"
    assert list(inspect.signature(zp.Application).parameters) == list(zp.Application._fields)


def test_what_returns_a_frame_is_typed_as_one():
    import zor_package.dask
    for node in ast.walk(ast.parse(STUB.read_text())):
        if isinstance(node, ast.FunctionDef) and node.returns is not None:
            assert ast.unparse(node.returns) != "Any", node.name
    for function in (zp.compare, zp.read_reports, zor_package.dask.read_reports):
        assert inspect.signature(function).return_annotation.endswith(".DataFrame"), function.__qualname__
