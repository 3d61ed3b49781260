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


def run_case(case):
    result = {}
    package = zor_package.read(case["package"])
    opened = zor_package.open(case["package"])
    result["json"] = [answer(package.to_json), answer(opened.to_json)]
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
