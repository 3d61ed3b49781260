import enum
import os
from types import TracebackType
from collections.abc import Iterable
from typing import Any, Literal

import numpy as np
import numpy.typing as npt
# Debian's pandas carries no type information, so mypy takes its DataFrame
# for Any here (see checks/mypy.ini); with pandas' stubs installed it is
# the frame's own type.
import pandas

_Path = str | os.PathLike[str]
_Bytes = bytes | bytearray | memoryview | npt.NDArray[Any]
_ByteField = bytes | bytearray | memoryview | npt.NDArray[np.uint8]
_Origin = Literal["shared", "per-tile"]
_Order = Literal["cycles", "steps", "mean", "max", "name"]
_ProfileStepKindName = Literal["Exchange", "Compute", "Synchronization", "Idle"]
_ExchangeActivityKindName = Literal["Send", "Receive", "PartnerBusy"]
# A number: an int or an integer such as numpy's scalars.
_Int = int | np.integer[Any]
# A clock rate: hertz as an int or a whole float, or text such as "1.33GHz".
_Hertz = int | float | str | np.integer[Any] | np.floating[Any]

TILE_MEMORY_BASE: int
TILE_MEMORY_SIZE: int
TILE_MEMORY_END: int
NO_PHYSICAL_TILE: int
PACKAGE_SCHEMA_VERSION: int
PROFILE_SCHEMA_VERSION: int
__version__: str

class PackageError(Exception):
    description: str
    kind: Literal["Capnp", "Io", "Utf8", "SchemaEnum", "Invalid"]
    location: str
    detail: str
    errno: int | None
    filename: str | None
    def __init__(self, description: str, kind: str = ..., location: str = ..., detail: str = ...,
                 errno: int | None = ..., filename: str | None = ...) -> None: ...

# errno is always a number here, where PackageError allows None.
class PackageOSError(PackageError, OSError):
    errno: int
    strerror: str
    filename: str | None

class PackageFileNotFoundError(PackageOSError, FileNotFoundError): ...  # type: ignore[misc]
class PackageFileExistsError(PackageOSError, FileExistsError): ...  # type: ignore[misc]
class PackageIsADirectoryError(PackageOSError, IsADirectoryError): ...  # type: ignore[misc]
class PackageNotADirectoryError(PackageOSError, NotADirectoryError): ...  # type: ignore[misc]
class PackagePermissionError(PackageOSError, PermissionError): ...  # type: ignore[misc]

class PackageWarning:
    kind: str
    location: str
    message: str
    def __init__(self, kind: str, location: str, message: str) -> None: ...

class RuleFailures(list[PackageError]):
    total: int
    def __init__(self, failures: Iterable[PackageError] = ..., total: int | None = ...) -> None: ...

class ProfileStepKind(enum.IntEnum):
    Exchange = 0
    Compute = 1
    Synchronization = 2
    Idle = 3

class ExchangeActivityKind(enum.IntEnum):
    Send = 0
    Receive = 1
    PartnerBusy = 2

class Segment:
    address: int
    memory_size: int
    data: _ByteField
    flags: int
    def __init__(self, *, address: _Int = ..., memory_size: _Int = ..., data: _ByteField = ...,
                 flags: _Int = ...) -> None: ...

class TileImage:
    physical_tile: int
    entry_point: int
    command_address: int
    diagnostic_address: int
    segments: list[Segment]
    def __init__(self, *, physical_tile: _Int = ..., entry_point: _Int = ..., command_address: _Int = ...,
                 diagnostic_address: _Int = ..., segments: list[Segment] = ...) -> None: ...

class RegionSlice:
    tile: int
    tile_address: int
    file_offset: int
    size: int
    def __init__(self, *, tile: _Int = ..., tile_address: _Int = ..., file_offset: _Int = ...,
                 size: _Int = ...) -> None: ...

class Binding:
    name: str
    dtype: str
    shape: list[int]
    slices: list[RegionSlice]
    def __init__(self, *, name: str = ..., dtype: str = ..., shape: list[_Int] = ...,
                 slices: list[RegionSlice] = ...) -> None: ...

class HostPage:
    index: int
    size: int
    def __init__(self, *, index: _Int = ..., size: _Int = ...) -> None: ...

class HostSlice:
    page: int
    page_offset: int
    file_offset: int
    size: int
    def __init__(self, *, page: _Int = ..., page_offset: _Int = ..., file_offset: _Int = ...,
                 size: _Int = ...) -> None: ...

class HostCall:
    name: str
    command: int
    phases: int
    inputs: list[HostSlice]
    outputs: list[HostSlice]
    invocations: int
    input_batch_ends: list[int]
    output_batch_ends: list[int]
    def __init__(self, *, name: str = ..., command: _Int = ..., phases: _Int = ..., inputs: list[HostSlice] = ...,
                 outputs: list[HostSlice] = ..., invocations: _Int = ..., input_batch_ends: list[_Int] = ...,
                 output_batch_ends: list[_Int] = ...) -> None: ...

class HostExchange:
    startup_mark: int
    command_page: int
    command_offset: int
    pages: list[HostPage]
    attach_order: list[int]
    calls: list[HostCall]
    def __init__(self, *, startup_mark: _Int = ..., command_page: _Int = ..., command_offset: _Int = ...,
                 pages: list[HostPage] = ..., attach_order: list[_Int] = ..., calls: list[HostCall] = ...) -> None: ...

class EntryPoint:
    name: str
    command: int
    external_syncs: int
    def __init__(self, *, name: str = ..., command: _Int = ..., external_syncs: _Int = ...) -> None: ...

class DeviceConfigWrite:
    offset: int
    value: int
    def __init__(self, *, offset: _Int = ..., value: _Int = ...) -> None: ...

class ProfileMetadata:
    name: str
    value: str
    def __init__(self, *, name: str = ..., value: str = ...) -> None: ...

class ProfileExchangeActivity:
    kind: ExchangeActivityKind
    start_cycle: int
    end_cycle: int
    def __init__(self, *, kind: ExchangeActivityKind | _ExchangeActivityKindName | int = ..., start_cycle: _Int = ...,
                 end_cycle: _Int = ...) -> None: ...

class ProfileStep:
    local_index: int
    phase: int
    epoch: int
    operation: str
    kind: ProfileStepKind
    kernel: str
    metadata: list[ProfileMetadata]
    exchange_activities: list[ProfileExchangeActivity]
    exchange_event_cycles: int
    def __init__(self, *, local_index: _Int = ..., phase: _Int = ..., epoch: _Int = ..., operation: str = ...,
                 kind: ProfileStepKind | _ProfileStepKindName | int = ..., kernel: str = ...,
                 metadata: list[ProfileMetadata] = ...,
                 exchange_activities: list[ProfileExchangeActivity] = ...,
                 exchange_event_cycles: _Int = ...) -> None: ...

class TileProfilePlan:
    physical_tile: int
    steps: list[ProfileStep]
    def __init__(self, *, physical_tile: _Int = ..., steps: list[ProfileStep] = ...) -> None: ...

class DebugSymbol:
    name: str
    address: int
    def __init__(self, *, name: str = ..., address: _Int = ...) -> None: ...

class DebugRegion:
    physical_tile: int
    address: int
    size: int
    name: str
    def __init__(self, *, physical_tile: _Int = ..., address: _Int = ..., size: _Int = ...,
                 name: str = ...) -> None: ...

class CycleSample:
    step: ProfileStep
    start_cycle: int
    end_cycle: int
    def __init__(self, *, step: ProfileStep = ..., start_cycle: _Int = ..., end_cycle: _Int = ...) -> None: ...

class TileProfile:
    physical_tile: int
    samples: list[CycleSample]
    def __init__(self, *, physical_tile: _Int = ..., samples: list[CycleSample] = ...) -> None: ...

class _Operations:
    def validate(self) -> None: ...
    def warnings(self) -> list[PackageWarning]: ...
    def rule_failures(self, max_count: _Int | None = ...) -> RuleFailures: ...
    def extract(self, binding: str, runtime_output: _Bytes | None = ...) -> npt.NDArray[Any]: ...
    def tile_image(self, physical_tile: _Int) -> npt.NDArray[np.uint8]: ...
    def profile_report(self, run_output: _Bytes, clock_hz: _Hertz) -> ProfileReport: ...
    def memory_map(self) -> pandas.DataFrame: ...
    def memory_use(self) -> pandas.DataFrame: ...
    def to_json(self) -> str: ...

class Application(_Operations):
    compiler_version: str
    tiles: list[TileImage]
    inputs: list[Binding]
    outputs: list[Binding]
    weights: list[Binding]
    host_exchange: HostExchange
    entry_points: list[EntryPoint]
    device_config_writes: list[DeviceConfigWrite]
    profile_tiles: list[TileProfilePlan]
    debug_symbols: list[DebugSymbol]
    debug_regions: list[DebugRegion]
    def __init__(self, *, compiler_version: str = ..., tiles: list[TileImage] = ..., inputs: list[Binding] = ...,
                 outputs: list[Binding] = ..., weights: list[Binding] = ..., host_exchange: HostExchange = ...,
                 entry_points: list[EntryPoint] = ..., device_config_writes: list[DeviceConfigWrite] = ...,
                 profile_tiles: list[TileProfilePlan] = ..., debug_symbols: list[DebugSymbol] = ...,
                 debug_regions: list[DebugRegion] = ...) -> None: ...
    def to_bytes(self) -> bytes: ...
    def write(self, path: _Path) -> None: ...
    @classmethod
    def from_json(cls, text: str | bytes) -> Application: ...

class Package(_Operations):
    @property
    def path(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def check_unchanged(self) -> None: ...
    def __enter__(self) -> Package: ...
    def __exit__(self, exc_type: type[BaseException] | None, exc_value: BaseException | None,
                 traceback: TracebackType | None) -> None: ...
    @property
    def compiler_version(self) -> str: ...
    @property
    def tiles(self) -> list[TileImage]: ...
    @property
    def inputs(self) -> list[Binding]: ...
    @property
    def outputs(self) -> list[Binding]: ...
    @property
    def weights(self) -> list[Binding]: ...
    @property
    def host_exchange(self) -> HostExchange: ...
    @property
    def entry_points(self) -> list[EntryPoint]: ...
    @property
    def device_config_writes(self) -> list[DeviceConfigWrite]: ...
    @property
    def profile_tiles(self) -> list[TileProfilePlan]: ...
    @property
    def debug_symbols(self) -> list[DebugSymbol]: ...
    @property
    def debug_regions(self) -> list[DebugRegion]: ...
    def to_application(self) -> Application: ...

class ProfileReport:
    @property
    def clock_hz(self) -> int: ...
    @property
    def tiles(self) -> list[TileProfile]: ...
    def __init__(self, *, clock_hz: _Hertz = ..., tiles: list[TileProfile] = ...) -> None: ...
    @staticmethod
    def read(source: _Path | _Bytes) -> ProfileReport: ...
    def write(self, path: _Path) -> None: ...
    def to_bytes(self) -> bytes: ...
    def summary(self, *, time_origin: _Origin = ..., top: _Int = ..., order: _Order = ...,
                tiles: bool = ...) -> dict[str, Any]: ...
    def summary_json(self, *, time_origin: _Origin = ..., top: _Int = ..., order: _Order = ...,
                     tiles: bool = ...) -> str: ...
    def to_chrome_trace(self, path: _Path, *, time_origin: _Origin = ...) -> None: ...
    def to_html(self, path: _Path, *, time_origin: _Origin = ..., top: _Int = ...) -> None: ...
    def to_numpy(self, *, time_origin: str = ..., include_suspect: bool = ...) -> npt.NDArray[np.void]: ...
    def to_pandas(self, *, time_origin: str = ..., include_suspect: bool = ...) -> pandas.DataFrame: ...

def open(path: _Path) -> Package: ...
def read(source: _Path | _Bytes) -> Application: ...
def decode(source: _Path | _Bytes) -> Application: ...
def from_json(text: str | bytes) -> Application: ...
def compare(base: ProfileReport, new: ProfileReport, *, include_suspect: bool = ...,
            min_cycles: int = ...) -> pandas.DataFrame: ...
def read_reports(paths_or_glob: _Path | Iterable[_Path], *,
                 labels: Iterable[str] | None = ...) -> pandas.DataFrame: ...
