// Telling the files the library and its tools deal with apart, before any of
// them is decoded: application packages, profile reports and the JSON form
// of packages.
#pragma once

#include <zor/package/error.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zor {

// What a file holds, as detect_file_kind tells it from its first bytes.
enum class FileKind : std::uint8_t {
  // A message whose root has the shape of an application package.
  Package,
  // A message whose root has the shape of a profile report.
  ProfileReport,
  // Text that starts as a JSON object or array does.
  Json,
  // Anything else, including a message too damaged (or cut too short) to
  // tell: reading it as what was expected reports what is wrong with it.
  Unknown,
};

// What `bytes`, the start of a file or all of it, holds. Looks at the first
// few words only and never fails; the bytes are borrowed for the call.
//
// The two messages are told apart by their root structure: a package's root
// holds twelve pointers (texts and lists), a report's root one (its tiles),
// whatever the content, so that every file the writers produce, down to the
// empty report, is recognised. A message whose root has neither shape, or is
// null, is Unknown.
[[nodiscard]] FileKind detect_file_kind(std::span<const std::uint8_t> bytes) noexcept;

// The kind as the subject of a sentence: "an application package", "a
// profile report", "JSON", "an unrecognised file".
[[nodiscard]] std::string_view file_kind_name(FileKind kind) noexcept;

// Nothing when `bytes` could be a file of the kind `expected` (its kind is
// `expected` or Unknown); otherwise an Invalid error saying what it is
// instead, for example "this is a profile report, not a package".
[[nodiscard]] Result<void> expect_file_kind(std::span<const std::uint8_t> bytes, FileKind expected);

// Formats of other programs, told by the signature their files start with.
// None of them frames as a message: read as a segment table, each signature
// declares tens of thousands of segments or more.
enum class KnownFormat : std::uint8_t {
  None,
  Elf,
  Png,
  Gzip,
  Zip,
  NumpyArray,
  Pdf,
};

// The format whose signature `bytes` (the start of a file) begins with, or
// None. The bytes are borrowed for the call.
[[nodiscard]] KnownFormat detect_known_format(std::span<const std::uint8_t> bytes) noexcept;

// What the segment table at the start of `bytes` declares, as far as they
// hold it: the evidence for saying why a file is not a message, or that a
// message is cut short. The bytes are borrowed for the call.
struct FramingFacts {
  // The segments the first four bytes declare; 0 when there are fewer.
  std::uint64_t segment_count = 0;
  // Whether a message file could declare that many: the writers make a few
  // hundred at most, detect_file_kind takes no more for a message.
  bool plausible_count = false;
  // The bytes of the table itself.
  std::uint64_t table_bytes = 0;
  // The bytes of the table and the segments it declares, once `bytes`
  // holds the whole table.
  std::optional<std::uint64_t> message_bytes{};
  // Whether the message has no root, with the whole table at hand: its first
  // segment is empty, or its first word is at hand and null.
  bool null_root = false;
};
// The facts of `bytes`, which may be any length (down to empty); never fails.
[[nodiscard]] FramingFacts framing_facts(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace zor
