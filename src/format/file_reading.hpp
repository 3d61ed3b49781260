// Reading a file as the kind it was given as, and telling what it is only
// once that failed: a file is a package when it decodes as one, whatever
// its struct sizes, segment count or first byte, and a report likewise.
#pragma once

#include "format/wire_reader.hpp"

#include <zor/package/error.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/model.hpp>

#include <cstdint>
#include <span>

namespace zor {

// Whether `root` starts as a package's does: its schema version and target
// are a package's, which no report's are (the first text of its root is the
// target). A fault of the message counts as no; never throws.
[[nodiscard]] bool has_package_header(WireStruct root);

// Whether the message framed at the start of `bytes` decodes as a package
// (its header, texts and enumerators, not the package rules), or as a
// profile report without a package header. Never fail; the bytes are
// borrowed for the call.
[[nodiscard]] bool reads_as_package(std::span<const std::uint8_t> bytes);
[[nodiscard]] bool reads_as_profile_report(std::span<const std::uint8_t> bytes);

// What a reader of `expected` returns when reading `bytes` failed with
// `error`: an Invalid error saying what they are instead when that can be
// told ("this is a PNG image, not a package", "this is JSON, not a profile
// report", or a whole message that reads as the other kind: "this is a
// profile report, not a package"), otherwise `error` itself.
[[nodiscard]] PackageError explain_read_failure(std::span<const std::uint8_t> bytes, FileKind expected,
                                                PackageError error);

// What the opener of a file that may be either kind returns when reading
// `bytes` failed as a package with `package_error` and as a report with
// `report_error`: the explanation (as explain_read_failure gives it, then
// about_file_failure) of the kind the message looks like, a package unless
// its root has a report's few pointers. Tells the kind once.
[[nodiscard]] PackageError explain_either_failure(std::span<const std::uint8_t> bytes, PackageError package_error,
                                                  PackageError report_error);

// A profile report read from the root of its message, refusing a root that
// holds a package header; no explanation of a failure.
[[nodiscard]] Result<ProfileReport> read_report_root(WireStruct root);

// How many times this process has told the kind of a file (by
// detect_file_kind or explain_read_failure), for tests that show a file
// that reads is never judged: a relaxed count, exact when one thread reads.
[[nodiscard]] std::uint64_t file_kinds_told() noexcept;

}  // namespace zor
