"""Application packages and cycle profiles of the Zor toolchain.

Read a package with open() (in place, nothing copied) or read() (the model as
Application records), check it with validate(), take a tile's memory with
tile_image() and derive a run's profile with profile_report(). Every failure
raises PackageError with the library's description, the element's location
and a detail; a file the operating system refused raises a PackageError that
is also the matching OSError (FileNotFoundError, PermissionError, ...).
"""

try:
    import numpy as _numpy  # noqa: F401  (the native module needs it; say so plainly when it is missing)
except ImportError as _missing:
    import sys as _sys
    raise ImportError(
        f"zor_package needs numpy, which the interpreter {_sys.executable} (Python "
        f"{_sys.version_info.major}.{_sys.version_info.minor}) cannot import: {_missing}. Install numpy for it "
        "(on Debian: apt-get install python3-numpy, and use /usr/bin/python3 or a virtual environment made with "
        "--system-site-packages)") from _missing

from ._errors import (
    PackageError,
    PackageFileExistsError,
    PackageFileNotFoundError,
    PackageIsADirectoryError,
    PackageNotADirectoryError,
    PackageOSError,
    PackagePermissionError,
    PackageWarning,
    RuleFailures,
)
try:
    # Imported by its full name: `from . import _native` would report a
    # missing extension as a circular import.
    from importlib import import_module as _import_module
    _import_module(f"{__name__}._native")
except ModuleNotFoundError as _missing:
    if _missing.name != f"{__name__}._native":
        raise
    import sys as _sys
    raise ImportError(
        f"zor_package's native part was not built for the interpreter {_sys.executable} (Python "
        f"{_sys.version_info.major}.{_sys.version_info.minor}): {_missing}. Use the interpreter it was built "
        "for, or build it for this one (`make python` builds it for /usr/bin/python3)") from _missing

from ._native import (
    __version__,
    NO_PHYSICAL_TILE,
    PACKAGE_SCHEMA_VERSION,
    PROFILE_SCHEMA_VERSION,
    TILE_MEMORY_BASE,
    TILE_MEMORY_END,
    TILE_MEMORY_SIZE,
    Application,
    Binding,
    CycleSample,
    DebugRegion,
    DebugSymbol,
    DeviceConfigWrite,
    EntryPoint,
    ExchangeActivityKind,
    HostCall,
    HostExchange,
    HostPage,
    HostSlice,
    Package,
    ProfileExchangeActivity,
    ProfileMetadata,
    ProfileReport,
    ProfileStep,
    ProfileStepKind,
    RegionSlice,
    Segment,
    TileImage,
    TileProfile,
    TileProfilePlan,
)
from ._reading import decode, from_json, open, read
from ._runs import compare, read_reports

__all__ = [
    "NO_PHYSICAL_TILE",
    "PACKAGE_SCHEMA_VERSION",
    "PROFILE_SCHEMA_VERSION",
    "TILE_MEMORY_BASE",
    "TILE_MEMORY_END",
    "TILE_MEMORY_SIZE",
    "Application",
    "Binding",
    "CycleSample",
    "DebugRegion",
    "DebugSymbol",
    "DeviceConfigWrite",
    "EntryPoint",
    "ExchangeActivityKind",
    "HostCall",
    "HostExchange",
    "HostPage",
    "HostSlice",
    "Package",
    "PackageError",
    "PackageFileExistsError",
    "PackageFileNotFoundError",
    "PackageIsADirectoryError",
    "PackageNotADirectoryError",
    "PackageOSError",
    "PackagePermissionError",
    "PackageWarning",
    "ProfileExchangeActivity",
    "ProfileMetadata",
    "ProfileReport",
    "ProfileStep",
    "ProfileStepKind",
    "RegionSlice",
    "RuleFailures",
    "Segment",
    "TileImage",
    "TileProfile",
    "TileProfilePlan",
    "compare",
    "decode",
    "from_json",
    "open",
    "read",
    "read_reports",
]

# help(), tracebacks and pickles name what the private modules define as this
# package's own: zor_package.compare, not zor_package._runs.compare.
for _name in __all__:
    _public = globals()[_name]
    if getattr(_public, "__module__", "").startswith(f"{__name__}._"):
        _public.__module__ = __name__
del _name, _public
