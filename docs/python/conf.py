# The Python reference of zor_package, made by Sphinx's autodoc from the
# module's docstrings. The module must be importable (the build tree's
# python folder on PYTHONPATH); `make docs` and the docs test see to that.
import zor_package

project = "zor_package"
version = release = zor_package.__version__
extensions = ["sphinx.ext.autodoc"]
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
# The records' methods and the exceptions' constructors say nothing the
# class text does not.
autodoc_default_options = {"members": True, "undoc-members": False, "show-inheritance": True}
html_theme = "alabaster"
html_static_path: list[str] = []
