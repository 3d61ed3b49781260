// Telling the files the library and its tools deal with apart: application
// packages, profile reports and the JSON form of packages. A file is what it
// reads as; these tell what a file is only to explain why it did not read as
// what was expected, and never refuse one that reads.
#pragma once

#include <zor/package/error.hpp>

#include <cstdint>
#include <optional>
#include <string>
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

// What `bytes`, the start of a file or all of it, looks like: a guess from
// the first few words, for explaining a failure of a reader that has no more
// than the start of its input at hand (the JSON parser, reading a stream).
// Never fails; the bytes are borrowed for the call.
//
// The two messages are told apart by the size of their root's pointer
// section: a package's root has a dozen pointers (texts and lists), older
// writers' fewer, a report's root one (its tiles), newer writers' a few
// more. A message whose root is null or not a structure is Unknown.
[[nodiscard]] FileKind detect_file_kind(std::span<const std::uint8_t> bytes) noexcept;

// The kind as the subject of a sentence: "an application package", "a
// profile report", "JSON", "an unrecognised file".
[[nodiscard]] std::string_view file_kind_name(FileKind kind) noexcept;

// What the readers say of a file of the kind `found` given where one of the
// kind `expected` was: "this is a profile report, not a package".
[[nodiscard]] std::string wrong_kind_description(FileKind found, FileKind expected);

// Nothing when `start`, the first bytes of an input, could be a file of the
// kind `expected`; otherwise an Invalid error that says what it is: "this is
// an application package, not JSON", "this is a PNG image, not JSON text",
// or, for a file of no kind known here, the evidence ("not a package, report
// or JSON text: 8 bytes whose first word would declare ..."). Text given as
// JSON passes, for the parser to say what is wrong with it. For a reader
// that has only the start of its input at hand before it reads (a JSON
// parser reading a stream); packages and reports are read first and
// explained after, by their readers. Tells the kind once.
[[nodiscard]] Result<void> expect_file_kind(std::span<const std::uint8_t> start, FileKind expected);

// The kind of file that `error`, of a reader of `expected` or of
// expect_file_kind, says it was given instead ("this is JSON, not a
// package": Json), so that a program can say which of its commands takes
// it; nothing for any other error.
[[nodiscard]] std::optional<FileKind> kind_given_instead(const PackageError& error, FileKind expected);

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

// The format as the subject of a sentence: "a PNG image".
[[nodiscard]] std::string_view known_format_name(KnownFormat format) noexcept;

// What the segment table at the start of `bytes` declares, as far as they
// hold it: the evidence for saying why a file is not a message, or that a
// message is cut short. The bytes are borrowed for the call.
struct FramingFacts {
  // The segments the first four bytes declare; 0 when there are fewer.
  std::uint64_t segment_count = 0;
  // Whether the count is one a message file could mean: a table of more
  // segments would take hundreds of kilobytes, and the four bytes of any
  // text declare tens of millions.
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
