#include "command_io.hpp"
#include "text_table.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zorpkg {
namespace {

std::atomic<std::uint64_t> max_input_bytes{zor::DEFAULT_MAX_INPUT_BYTES};

// `result`, its error naming the file `name`.
template <class T>
zor::Result<T> about_file(zor::Result<T> result, const std::string& name) {
  if (!result) {
    return std::unexpected(std::move(result.error()).in_file(name));
  }
  return result;
}

// Reads the input `path` by `Read` as a file of the kind `Kind`; an error
// of reading names the file.
template <class T, zor::FileKind Kind, auto Read = &T::read>
zor::Result<T> read_from(const std::string& path) {
  return with_input(path, zor::InputExtent::Message, [&](std::span<const std::uint8_t> bytes) -> zor::Result<T> {
    auto read = Read(bytes);
    if (!read) {
      return std::unexpected(about_input(path, bytes, std::move(read.error()), Kind));
    }
    return read;
  });
}

// The command that takes a file of the kind `found`, where one of the kind
// `expected` was given; empty when there is none.
std::string_view command_for(zor::FileKind found, zor::FileKind expected) {
  switch (found) {
    case zor::FileKind::Package:
      return expected == zor::FileKind::Json ? "zorpkg dump" : "zorpkg info";
    case zor::FileKind::ProfileReport:
      return expected == zor::FileKind::Json ? "zorpkg profile-show --json" : "zorpkg profile-show";
    case zor::FileKind::Json:
      return expected == zor::FileKind::Package ? "zorpkg pack" : "";
    case zor::FileKind::Unknown:
      break;
  }
  return "";
}

// `description`, of a file of the kind `found` given where one of the kind
// `expected` was, with the command that takes it.
std::string with_hint(std::string description, zor::FileKind found, zor::FileKind expected) {
  const auto command = command_for(found, expected);
  return command.empty() ? description : fmt::format("{} (try {})", description, command);
}

// How a sentence names a kind of file that was expected.
std::string_view expected_name(zor::FileKind expected) {
  switch (expected) {
    case zor::FileKind::Package:
      return "a package";
    case zor::FileKind::ProfileReport:
      return "a profile report";
    case zor::FileKind::Json:
      return "JSON text";
    case zor::FileKind::Unknown:
      break;
  }
  return "a known kind of file";
}

// Whether `start` begins, after blanks, with a printable character: text
// that the JSON parser is better placed to say what is wrong with.
bool starts_as_text(std::span<const std::uint8_t> start) {
  const auto first = std::ranges::find_if(start, [](std::uint8_t byte) {
    return byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r';
  });
  return first != start.end() && *first >= 0x20 && *first < 0x7f;
}

// How the tool starts saying that a file is of no kind it knows.
constexpr std::string_view NONE_OF_THEM = "not a package, report or JSON text: ";

// Why `bytes` do not frame a message, in the tool's own terms with the
// evidence: empty, too short, a count no message declares, or cut short of
// what its table declares. Nothing when they frame one.
std::optional<std::string> framing_evidence(std::span<const std::uint8_t> bytes) {
  const auto facts = zor::framing_facts(bytes);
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

// Why `start`, of no kind the tool knows, is none of them, in the tool's own
// terms with the evidence; nothing for text given as JSON, which the parser
// reports on.
std::optional<std::string> unrecognised(std::span<const std::uint8_t> start, zor::FileKind expected) {
  if (const auto format = zor::detect_known_format(start); format != zor::KnownFormat::None) {
    return fmt::format("this is {}, not {}", zor::known_format_name(format), expected_name(expected));
  }
  if (expected == zor::FileKind::Json && starts_as_text(start)) {
    return std::nullopt;
  }
  if (auto evidence = framing_evidence(start)) {
    return evidence;
  }
  const std::string none(NONE_OF_THEM);
  if (zor::framing_facts(start).null_root) {
    return none + "its first word frames a message without a root";
  }
  return none + "its first word frames a message whose root is neither a package's nor a report's";
}

// The value's bytes go straight into the output (see export_to).
template <class T>
zor::Result<void> write_to(const std::string& path, const T& value) {
  return export_to(path, [&](zor::ByteSink& output) { return value.write(output); });
}

}  // namespace

void set_input_limit(std::uint64_t max_bytes) noexcept { max_input_bytes = max_bytes; }

std::uint64_t input_limit() noexcept { return max_input_bytes; }

std::string input_name(const std::string& path) { return path == STANDARD_STREAM ? "<stdin>" : path; }

std::string output_name(const std::string& path) { return path == STANDARD_STREAM ? "<stdout>" : path; }

zor::Result<zor::MappedFile> load_input(const std::string& path, zor::InputExtent extent,
                                        std::uint64_t prefix_bytes) {
  if (path == STANDARD_STREAM) {
    return about_file(zor::MappedFile::read_stream(STDIN_FILENO, extent, input_limit(), prefix_bytes),
                      input_name(path));
  }
  return zor::MappedFile::open(path, extent, input_limit(), prefix_bytes);
}

bool is_stream_input(const std::string& path) {
  struct stat status {};
  return path == STANDARD_STREAM ? ::fstat(STDIN_FILENO, &status) == 0 &&
                                       (!S_ISREG(status.st_mode) || status.st_size == 0)
                                 : zor::is_stream_file(path);
}

zor::Result<void> expect_input_kind(const std::string& path, std::span<const std::uint8_t> start,
                                    zor::FileKind expected) {
  const auto about = [&](std::string description) {
    return std::unexpected(zor::PackageError::invalid(std::move(description)).in_file(input_name(path)));
  };
  const auto found = zor::detect_file_kind(start);
  if (found == expected) {
    return {};
  }
  if (found == zor::FileKind::Unknown) {
    if (auto none = unrecognised(start, expected)) {
      return about(std::move(*none));
    }
    return {};
  }
  return about(with_hint(zor::wrong_kind_description(found, expected), found, expected));
}

zor::PackageError about_input(const std::string& path, std::span<const std::uint8_t> bytes, zor::PackageError error,
                              zor::FileKind expected) {
  if (error.kind() == zor::PackageError::Kind::Invalid) {
    for (const auto found : {zor::FileKind::Package, zor::FileKind::ProfileReport, zor::FileKind::Json}) {
      if (error.description() == zor::wrong_kind_description(found, expected)) {
        error = zor::PackageError::invalid(with_hint(error.description(), found, expected));
      }
    }
  } else if (error.kind() == zor::PackageError::Kind::Capnp) {
    if (auto evidence = framing_evidence(bytes)) {
      error = zor::PackageError::invalid(std::move(*evidence));
    } else {
      error = zor::PackageError::invalid(
                  fmt::format("damaged {}: its message cannot be decoded",
                              expected == zor::FileKind::ProfileReport ? "profile report" : "package"))
                  .with_detail(error.description());
    }
  }
  return std::move(error).in_file(input_name(path));
}

zor::Result<zor::Application> load_application(const std::string& path) {
  return read_from<zor::Application, zor::FileKind::Package>(path);
}

zor::Result<zor::ProfileReport> load_profile_report(const std::string& path) {
  return read_from<zor::ProfileReport, zor::FileKind::ProfileReport>(path);
}

zor::Result<zor::BufferedOutput> open_output(const std::string& path) {
  if (path == STANDARD_STREAM) {
    return zor::BufferedOutput::to_descriptor(STDOUT_FILENO);
  }
  return about_file(zor::BufferedOutput::open(path), output_name(path));
}

zor::PackageError about_output(const std::string& path, zor::PackageError error) {
  return error.kind() == zor::PackageError::Kind::Io ? std::move(error).in_file(output_name(path)) : error;
}

zor::Result<void> save_application(const std::string& path, const zor::Application& application) {
  return write_to(path, application);
}

zor::Result<void> save_profile_report(const std::string& path, const zor::ProfileReport& report) {
  return write_to(path, report);
}

zor::Result<void> save_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  return export_to(path, [&](zor::ByteSink& output) { return output.write(bytes); });
}

zor::Result<void> save_output(const std::string& path, std::string_view text) {
  return save_output(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

zor::Result<void> print(std::string_view text) { return save_output(std::string(STANDARD_STREAM), text); }

zor::Result<void> print_beside(const std::string& output, std::string_view text) {
  if (output == STANDARD_STREAM) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return {};
  }
  return print(text);
}

}  // namespace zorpkg
