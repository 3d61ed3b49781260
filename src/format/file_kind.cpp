#include "base/little_endian.hpp"
#include "format/file_readers.hpp"
#include "format/file_reading.hpp"
#include "format/segment_table.hpp"

#include <zor/package/file_kind.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

namespace zor {
namespace {

std::atomic<std::uint64_t> kinds_told{0};

// The fewest pointers a package's root has in the guess of detect_file_kind:
// packages have a dozen, older writers' fewer; reports one, newer writers'
// a few more.
constexpr std::uint64_t MIN_PACKAGE_ROOT_POINTERS = 6;
// The most segments framing_facts takes for a message file's: the writers
// make a few hundred or thousand, while JSON text declares at least tens of
// millions (none of its first four bytes is zero).
constexpr std::uint64_t MAX_PLAUSIBLE_SEGMENTS = std::uint64_t{1} << 16U;

std::uint64_t load_u64_le(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
  return std::uint64_t{load_u32_le(bytes, offset)} | std::uint64_t{load_u32_le(bytes, offset + 4)} << 32U;
}

bool starts_like_json(std::span<const std::uint8_t> bytes) noexcept {
  constexpr std::array<std::uint8_t, 3> byte_order_mark{0xef, 0xbb, 0xbf};
  if (bytes.size() >= byte_order_mark.size() && std::ranges::equal(bytes.first(3), byte_order_mark)) {
    bytes = bytes.subspan(3);
  }
  for (const auto byte : bytes) {
    if (byte == '{' || byte == '[') {
      return true;
    }
    if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r') {
      return false;
    }
  }
  return false;
}

// The words of a message's segments as far as `bytes` holds them, after its
// segment table (standard stream framing).
class Segments {
 public:
  static std::optional<Segments> framed(std::span<const std::uint8_t> bytes) noexcept {
    const SegmentTable table = SegmentTable::read(bytes);
    if (!table.whole()) {
      return std::nullopt;
    }
    return Segments(bytes, table);
  }

  // The word at `offset` of segment `segment`, when the segment has it and
  // `bytes` reaches it.
  [[nodiscard]] std::optional<std::uint64_t> word(std::uint64_t segment, std::uint64_t offset) const noexcept {
    if (segment >= table_.segment_count()) {
      return std::nullopt;
    }
    std::uint64_t start = table_.table_bytes();
    for (std::uint64_t index = 0; index < segment; ++index) {
      start += std::uint64_t{table_.segment_words(index)} * FRAMING_WORD_BYTES;
    }
    if (offset >= table_.segment_words(segment) ||
        start + offset * FRAMING_WORD_BYTES + FRAMING_WORD_BYTES > bytes_.size()) {
      return std::nullopt;
    }
    return load_u64_le(bytes_, static_cast<std::size_t>(start + offset * FRAMING_WORD_BYTES));
  }

 private:
  Segments(std::span<const std::uint8_t> bytes, const SegmentTable& table) noexcept : bytes_(bytes), table_(table) {}

  std::span<const std::uint8_t> bytes_;
  SegmentTable table_;
};

enum PointerTag : std::uint8_t { STRUCT_POINTER = 0, FAR_POINTER = 2 };

std::uint8_t tag_of(std::uint64_t pointer) noexcept { return static_cast<std::uint8_t>(pointer & 3U); }
std::uint64_t pointer_count_of(std::uint64_t struct_pointer) noexcept { return struct_pointer >> 48U; }

// The size of the pointer section of the message's root structure, found
// through at most one far pointer and its landing pad; nothing for a null
// root, a root that is not a structure, or words `bytes` does not hold.
std::optional<std::uint64_t> root_pointer_count(const Segments& segments) noexcept {
  const auto root = segments.word(0, 0);
  if (!root || *root == 0) {
    return std::nullopt;
  }
  if (tag_of(*root) == STRUCT_POINTER) {
    return pointer_count_of(*root);
  }
  if (tag_of(*root) != FAR_POINTER) {
    return std::nullopt;
  }
  const bool double_far = ((*root >> 2U) & 1U) != 0;
  const std::uint64_t pad_segment = *root >> 32U;
  const std::uint64_t pad_offset = (*root >> 3U) & 0x1fffffffU;
  const auto pad = segments.word(pad_segment, pad_offset);
  if (!pad) {
    return std::nullopt;
  }
  if (!double_far) {
    return tag_of(*pad) == STRUCT_POINTER && *pad != 0 ? std::optional(pointer_count_of(*pad)) : std::nullopt;
  }
  // A double-far pad: a far pointer to the content, then the structure's tag.
  const auto tag = segments.word(pad_segment, pad_offset + 1);
  if (tag_of(*pad) != FAR_POINTER || !tag || tag_of(*tag) != STRUCT_POINTER) {
    return std::nullopt;
  }
  return pointer_count_of(*tag);
}

// How sentences name a kind: as what a file is, and as what was expected
// ("this is an application package, not a profile report").
struct KindNames {
  std::string_view subject;
  std::string_view expected;
};

KindNames names_of(FileKind kind) noexcept {
  switch (kind) {
    case FileKind::Package:
      return {.subject = "an application package", .expected = "a package"};
    case FileKind::ProfileReport:
      return {.subject = "a profile report", .expected = "a profile report"};
    case FileKind::Json:
      return {.subject = "JSON", .expected = "JSON"};
    case FileKind::Unknown:
      break;
  }
  return {.subject = "an unrecognised file", .expected = "an unrecognised file"};
}

// Whether the root of the message in `bytes` has a report's few pointers
// rather than a package's dozen: a package whose header or records are
// broken still decodes as a report (see profile_file.cpp), and is not one.
bool report_shaped(std::span<const std::uint8_t> bytes) noexcept {
  const auto segments = Segments::framed(bytes);
  const auto pointers = segments ? root_pointer_count(*segments) : std::nullopt;
  return pointers && *pointers > 0 && *pointers < MIN_PACKAGE_ROOT_POINTERS;
}

// Whether `bytes` hold the whole message their segment table frames.
bool frames_message(std::span<const std::uint8_t> bytes) noexcept {
  const SegmentTable table = SegmentTable::read(bytes);
  return table.whole() && table.declared_bytes() <= bytes.size();
}

// What explain_read_failure says, without counting it as telling a kind.
PackageError explanation(std::span<const std::uint8_t> bytes, FileKind expected, PackageError error) {
  if (const auto format = detect_known_format(bytes); format != KnownFormat::None) {
    return PackageError::invalid(
        fmt::format("this is {}, not {}", known_format_name(format), names_of(expected).expected));
  }
  if (!frames_message(bytes)) {
    return starts_like_json(bytes) ? PackageError::invalid(wrong_kind_description(FileKind::Json, expected)) : error;
  }
  if (expected == FileKind::Package && report_shaped(bytes) && reads_as_profile_report(bytes)) {
    return PackageError::invalid(wrong_kind_description(FileKind::ProfileReport, expected));
  }
  if (expected == FileKind::ProfileReport && reads_as_package(bytes)) {
    return PackageError::invalid(wrong_kind_description(FileKind::Package, expected));
  }
  return error;
}

// `number` in digits grouped by thousands: "126,954,121".
std::string grouped(std::uint64_t number) {
  const auto digits = std::to_string(number);
  std::string out;
  for (std::size_t index = 0; index < digits.size(); ++index) {
    if (index > 0 && (digits.size() - index) % 3 == 0) {
      out += ',';
    }
    out += digits[index];
  }
  return out;
}

// How a sentence names a kind of file that was expected where none was found.
std::string_view expected_name(FileKind expected) noexcept {
  return expected == FileKind::Json ? "JSON text" : names_of(expected).expected;
}

// Whether `start` begins, after blanks, with a printable character: text
// that the JSON parser is better placed to say what is wrong with.
bool starts_as_text(std::span<const std::uint8_t> start) noexcept {
  const auto first = std::ranges::find_if(start, [](std::uint8_t byte) {
    return byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r';
  });
  return first != start.end() && *first >= 0x20 && *first < 0x7f;
}

// How a file of no kind the library knows is said to be none of them.
constexpr std::string_view NONE_OF_THEM = "not a package, report or JSON text: ";

// Why `bytes` do not frame a message, with the evidence: empty, too short,
// a count no message declares, or cut short of what its table declares.
// Nothing when they frame one.
std::optional<std::string> framing_evidence(std::span<const std::uint8_t> bytes) {
  const auto facts = framing_facts(bytes);
  const std::string none(NONE_OF_THEM);
  if (bytes.empty()) {
    return none + "the file is empty";
  }
  if (facts.segment_count == 0) {
    return none + fmt::format("{} byte{}, fewer than the first word of a message", bytes.size(),
                              bytes.size() == 1 ? "" : "s");
  }
  if (!facts.plausible_count) {
    return none + fmt::format("{} bytes whose first word would declare {} segments", grouped(bytes.size()),
                              grouped(facts.segment_count));
  }
  if (!facts.message_bytes) {
    return fmt::format("truncated: the segment table of {} segments needs {} bytes, the file holds {}",
                       grouped(facts.segment_count), grouped(facts.table_bytes), grouped(bytes.size()));
  }
  if (*facts.message_bytes > bytes.size()) {
    return fmt::format("truncated: the message declares {} bytes, the file holds {}", grouped(*facts.message_bytes),
                       grouped(bytes.size()));
  }
  return std::nullopt;
}

// Why `start`, of no kind the library knows, is none of them, with the
// evidence; nothing for text given as JSON, which the parser reports on.
std::optional<std::string> unrecognised(std::span<const std::uint8_t> start, FileKind expected) {
  if (const auto format = detect_known_format(start); format != KnownFormat::None) {
    return fmt::format("this is {}, not {}", known_format_name(format), expected_name(expected));
  }
  if (expected == FileKind::Json && starts_as_text(start)) {
    return std::nullopt;
  }
  if (auto evidence = framing_evidence(start)) {
    return evidence;
  }
  const std::string none(NONE_OF_THEM);
  if (framing_facts(start).null_root) {
    return none + "its first word frames a message without a root";
  }
  return none + "its first word frames a message whose root is neither a package's nor a report's";
}

}  // namespace

std::uint64_t file_kinds_told() noexcept { return kinds_told.load(std::memory_order_relaxed); }

FileKind detect_file_kind(std::span<const std::uint8_t> bytes) noexcept {
  kinds_told.fetch_add(1, std::memory_order_relaxed);
  // Messages first: a message of 92 or 124 segments starts with '[' or '{'
  // (the low byte of its segment count less one), while no JSON text frames
  // as a message, its first four bytes declaring far too many segments.
  const auto segments = Segments::framed(bytes);
  const auto pointers = segments ? root_pointer_count(*segments) : std::nullopt;
  if (pointers && *pointers >= MIN_PACKAGE_ROOT_POINTERS) {
    return FileKind::Package;
  }
  if (report_shaped(bytes)) {
    return FileKind::ProfileReport;
  }
  return starts_like_json(bytes) ? FileKind::Json : FileKind::Unknown;
}

KnownFormat detect_known_format(std::span<const std::uint8_t> bytes) noexcept {
  struct Signature {
    std::string_view start;
    KnownFormat format;
  };
  static constexpr std::array<Signature, 7> signatures{{
      {"\x7f" "ELF", KnownFormat::Elf},
      {"\x89PNG\r\n\x1a\n", KnownFormat::Png},
      {"\x1f\x8b", KnownFormat::Gzip},
      {"PK\x03\x04", KnownFormat::Zip},
      {"PK\x05\x06", KnownFormat::Zip},  // an empty archive
      {"\x93NUMPY", KnownFormat::NumpyArray},
      {"%PDF-", KnownFormat::Pdf},
  }};
  for (const auto& signature : signatures) {
    if (bytes.size() >= signature.start.size() &&
        std::ranges::equal(bytes.first(signature.start.size()), signature.start, [](std::uint8_t byte, char expected) {
          return byte == static_cast<std::uint8_t>(expected);
        })) {
      return signature.format;
    }
  }
  return KnownFormat::None;
}

FramingFacts framing_facts(std::span<const std::uint8_t> bytes) noexcept {
  const SegmentTable table = SegmentTable::read(bytes);
  FramingFacts facts{.segment_count = table.segment_count(),
                     .plausible_count = table.segment_count() > 0 && table.segment_count() <= MAX_PLAUSIBLE_SEGMENTS,
                     .table_bytes = table.table_bytes(),
                     .message_bytes = std::nullopt,
                     .null_root = false};
  if (table.whole()) {
    facts.message_bytes = table.declared_bytes();
    facts.null_root = table.segment_words(0) == 0 ||
                      (bytes.size() >= table.table_bytes() + FRAMING_WORD_BYTES &&
                       load_u64_le(bytes, static_cast<std::size_t>(table.table_bytes())) == 0);
  }
  return facts;
}

std::string_view file_kind_name(FileKind kind) noexcept { return names_of(kind).subject; }

std::string wrong_kind_description(FileKind found, FileKind expected) {
  return fmt::format("this is {}, not {}", names_of(found).subject, names_of(expected).expected);
}

std::string_view known_format_name(KnownFormat format) noexcept {
  switch (format) {
    case KnownFormat::Elf:
      return "an ELF file";
    case KnownFormat::Png:
      return "a PNG image";
    case KnownFormat::Gzip:
      return "a gzip-compressed file";
    case KnownFormat::Zip:
      return "a zip archive";
    case KnownFormat::NumpyArray:
      return "a NumPy array file";
    case KnownFormat::Pdf:
      return "a PDF document";
    case KnownFormat::None:
      break;
  }
  return "a file of another program";
}

PackageError explain_read_failure(std::span<const std::uint8_t> bytes, FileKind expected, PackageError error) {
  kinds_told.fetch_add(1, std::memory_order_relaxed);
  return explanation(bytes, expected, std::move(error));
}

PackageError explain_either_failure(std::span<const std::uint8_t> bytes, PackageError package_error,
                                    PackageError report_error) {
  kinds_told.fetch_add(1, std::memory_order_relaxed);
  // A report's root has a few pointers, a package's a dozen.
  const auto expected = report_shaped(bytes) ? FileKind::ProfileReport : FileKind::Package;
  return about_file_failure(
      bytes, expected,
      explanation(bytes, expected, std::move(expected == FileKind::Package ? package_error : report_error)));
}

PackageError about_file_failure(std::span<const std::uint8_t> bytes, FileKind expected, PackageError error) {
  if (error.kind() != PackageError::Kind::Capnp) {
    return error;
  }
  if (auto evidence = framing_evidence(bytes)) {
    return PackageError::invalid(std::move(*evidence));
  }
  return PackageError::invalid(fmt::format("damaged {}: its message cannot be decoded",
                                           expected == FileKind::ProfileReport ? "profile report" : "package"))
      .with_detail(error.description());
}

Result<void> expect_file_kind(std::span<const std::uint8_t> start, FileKind expected) {
  const auto found = detect_file_kind(start);
  if (found == expected) {
    return {};
  }
  if (found != FileKind::Unknown) {
    return std::unexpected(PackageError::invalid(wrong_kind_description(found, expected)));
  }
  if (auto none = unrecognised(start, expected)) {
    return std::unexpected(PackageError::invalid(std::move(*none)));
  }
  return {};
}

std::optional<FileKind> kind_given_instead(const PackageError& error, FileKind expected) {
  const auto* message = error.invalid_message();
  for (const auto found : {FileKind::Package, FileKind::ProfileReport, FileKind::Json}) {
    if (message != nullptr && *message == wrong_kind_description(found, expected)) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace zor
