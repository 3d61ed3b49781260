"""The Python side of the differential property test.

Reads a manifest (JSON) of cases whose files the C++ test wrote, runs each
case through the module's paths and prints the answers as one JSON object,
which the test compares with the library's and the references'. Every
failure of the module is caught and reported as the error it raised, so one
broken path shows as that path's disagreement.
"""

import json
import sys

import zor_package


def error_of(exception):
    if isinstance(exception, zor_package.PackageError):
        return {"type": "PackageError", "kind": exception.kind, "description": exception.description,
                "location": exception.location, "detail": exception.detail}
    return {"type": type(exception).__name__, "description": str(exception)}


def answer(work):
    try:
        return {"value": work()}
    except Exception as exception:  # noqa: BLE001 (the test compares whatever was raised)
        return {"error": error_of(exception)}


def nothing(work):
    def run():
        work()
    return run


_schemas = {}


def schema_faults(document, schema_path):
    """Where `document` breaks the JSON Schema at `schema_path`: none for what dump writes."""
    import jsonschema

    if schema_path not in _schemas:
        with open(schema_path, encoding="utf-8") as schema_file:
            _schemas[schema_path] = jsonschema.Draft202012Validator(json.load(schema_file))
    return [f"/{'/'.join(map(str, fault.absolute_path))}: {fault.message}"
            for fault in _schemas[schema_path].iter_errors(document)]


def array(values):
    return {"hex": values.tobytes().hex(), "dtype": values.dtype.str, "shape": list(values.shape)}


MAX_U64 = (1 << 64) - 1


def info_of(package):
    """What `zorpkg info --json` shows of every section, worked out here from
    the package's records alone."""
    def tile_row(tile):
        ends = [segment.address + segment.memory_size for segment in tile.segments]
        span = {"start": min(s.address for s in tile.segments), "end": max(ends)} if tile.segments else None
        return {"physical_tile": tile.physical_tile, "entry_point": tile.entry_point,
                "command_address": tile.command_address, "diagnostic_address": tile.diagnostic_address,
                "segments": len(tile.segments), "data_bytes": sum(len(s.data) for s in tile.segments),
                "memory_bytes": sum(s.memory_size for s in tile.segments), "address_range": span}

    def host_bytes(slices):
        return min(sum(piece.size for piece in slices), MAX_U64)

    def binding_rows():
        for kind, bindings in (("input", package.inputs), ("output", package.outputs), ("weight", package.weights)):
            for binding in bindings:
                size = max((piece.file_offset + piece.size for piece in binding.slices), default=0)
                yield {"kind": kind, "name": binding.name, "dtype": binding.dtype, "shape": list(binding.shape),
                       "slices": len(binding.slices), "bytes": min(size, MAX_U64)}

    exchange = package.host_exchange
    return {
        "header": {"compiler_version": package.compiler_version, "schema_version": zor_package.PACKAGE_SCHEMA_VERSION,
                   "target": "zor21", "tile_memory_base": zor_package.TILE_MEMORY_BASE,
                   "tile_memory_size": zor_package.TILE_MEMORY_SIZE},
        "tiles": [tile_row(tile) for tile in package.tiles],
        "segments": [{"physical_tile": tile.physical_tile, "address": s.address, "end": s.address + s.memory_size,
                      "memory_size": s.memory_size, "data_bytes": len(s.data), "flags": s.flags}
                     for tile in package.tiles for s in tile.segments],
        "bindings": list(binding_rows()),
        "host_exchange": {
            "startup_mark": exchange.startup_mark, "command_page": exchange.command_page,
            "command_offset": exchange.command_offset,
            "pages": [{"index": page.index, "size": page.size} for page in exchange.pages],
            "attach_order": list(exchange.attach_order),
            "calls": [{"name": call.name, "command": call.command, "phases": call.phases,
                       "invocations": call.invocations, "input_slices": len(call.inputs),
                       "output_slices": len(call.outputs), "input_bytes": host_bytes(call.inputs),
                       "output_bytes": host_bytes(call.outputs), "input_batches": len(call.input_batch_ends),
                       "output_batches": len(call.output_batch_ends)} for call in exchange.calls]},
        "entry_points": [{"name": entry.name, "command": entry.command, "external_syncs": entry.external_syncs}
                         for entry in package.entry_points],
        "device_config_writes": [{"offset": write.offset, "value": write.value}
                                 for write in package.device_config_writes],
        "profile_plans": [{"physical_tile": plan.physical_tile, "steps": len(plan.steps)}
                          for plan in package.profile_tiles],
        "debug_symbols": [{"name": symbol.name, "address": symbol.address} for symbol in package.debug_symbols],
        "debug_regions": [{"physical_tile": region.physical_tile, "address": region.address, "size": region.size,
                           "name": region.name} for region in package.debug_regions],
    }


def run_case(case):
    result = {}
    package = zor_package.read(case["package"])
    opened = zor_package.open(case["package"])
    result["json"] = [answer(package.to_json), answer(opened.to_json)]
    result["info"] = answer(lambda: info_of(opened))
    result["schema"] = answer(lambda: schema_faults(json.loads(package.to_json()), case["schema"]))
    result["tile_images"] = [answer(lambda tile=tile: source.tile_image(tile).tobytes().hex())
                             for tile in case["tiles"] for source in (package, opened)]
    result["bindings"] = [answer(lambda name=name: array(package.extract(name))) for name in case["bindings"]]
    with open(case["run"], "rb") as run_file:
        run = run_file.read()
    result["outputs"] = [answer(lambda name=name: array(opened.extract(name, run))) for name in case["outputs"]]
    result["warnings"] = answer(lambda: [[w.kind, w.location, w.message] for w in package.warnings()])
    result["validate"] = answer(nothing(package.validate))
    result["mutant"] = answer(nothing(lambda: zor_package.read(case["mutant"])))
    result["profile"] = answer(lambda: package.profile_report(run, case["clock_hz"]).to_bytes().hex())
    reports = []
    read = [zor_package.ProfileReport.read(path) for path, _ in case["reports"]]
    if len(read) == 2:
        result["comparison"] = answer(lambda: zor_package._native._comparison_json(read[0], read[1]))
    for (path, trace), report in zip(case["reports"], read):
        summary = answer(lambda report=report: report.summary_json(top=0, tiles=True))
        traced = answer(nothing(lambda report=report, trace=trace: report.to_chrome_trace(trace)))
        reports.append({"summary": summary, "trace": traced})
    result["reports"] = reports
    with open(case["broken_json"], "rb") as broken:
        text = broken.read()
    result["broken_json"] = answer(nothing(lambda: zor_package.from_json(text)))
    return result


def main():
    with open(sys.argv[1], encoding="utf-8") as manifest:
        cases = json.load(manifest)
    answers = []
    for case in cases:
        try:
            answers.append(run_case(case))
        except Exception as exception:  # noqa: BLE001
            answers.append({"failed": error_of(exception)})
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    main()
