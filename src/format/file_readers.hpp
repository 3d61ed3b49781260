// What the openers of files read with: a file's bytes read as the kind it
// was given as, each failure told in the words every program of the
// library's uses for a file (see about_file_failure).
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/model.hpp>
#include <zor/package/package_view.hpp>

#include <cstdint>
#include <span>
#include <variant>

namespace zor {

// What a file's error says where reading its `bytes` as `expected` failed
// with `error`, as this library's reader of that kind returned it: a
// failure of the message layer (a Capnp error) becomes an Invalid error
// with the evidence when the bytes frame no whole message ("truncated: the
// message declares 336 bytes, the file holds 40", "not a package, report or
// JSON text: the file is empty"), otherwise "damaged package: its message
// cannot be decoded" (or "damaged profile report: ...") with the layer's
// own text as the detail; any other error is returned as it is. Tells no
// kind: it reads only the framing.
[[nodiscard]] PackageError about_file_failure(std::span<const std::uint8_t> bytes, FileKind expected,
                                              PackageError error);

// A package (as a view, opened without the package rules) or a profile
// report, by what the message at the start of `input` reads as: framed
// once, its root read as a package when it holds a package header and as a
// report otherwise. The view borrows `input` as PackageView::open does, and
// reads its records with pread when `mapping` (which may be null) holds
// it. A failure is explained once (explain_either_failure).
[[nodiscard]] Result<std::variant<PackageView, ProfileReport>> read_package_or_report(
    std::span<const std::uint8_t> input, const FileMapping* mapping);

}  // namespace zor
