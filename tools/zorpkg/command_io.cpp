/*
 * Maps the paths given on the command line to reads and writes, with "-" meaning standard input or
 * standard output. Each load goes through load_input, which applies the process-wide size limit,
 * then a zor reader, then about_read. about_read names the file in any error and, when the file is
 * another kind than expected, suggests the command that takes it. Each save writes through
 * export_to with a callback that fills the output sink. Every load reads the limit when it runs,
 * so set_input_limit governs only the loads after it.
 */
#include "command_io.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zorpkg {
namespace {

// Starts at zor's default and changes only through set_input_limit.
std::atomic<std::uint64_t> max_input_bytes{zor::DEFAULT_MAX_INPUT_BYTES};

// `result`, its error naming the file `name`.
template <class T>
zor::Result<T> about_file(zor::Result<T> result, const std::string& name) {
  if (!result) {
    return std::unexpected(std::move(result.error()).in_file(name));
  }
  return result;
}

// The command that takes a file of the kind `found`, where one of the kind
// `expected` was given; empty when there is none.
std::string_view command_for(zor::FileKind found, zor::FileKind expected) {
  switch (found) {
    case zor::FileKind::Package:
      // A package given where JSON was expected suggests dump; given where any other kind was
      // expected, it suggests info.
      return expected == zor::FileKind::Json ? "zorpkg dump" : "zorpkg info";
    case zor::FileKind::ProfileReport:
      return expected == zor::FileKind::Json ? "zorpkg profile-show --json" : "zorpkg profile-show";
    case zor::FileKind::Json:
      // JSON given in place of a package suggests pack; given in place of any other kind, it
      // suggests nothing.
      return expected == zor::FileKind::Package ? "zorpkg pack" : "";
    case zor::FileKind::Unknown:
      break;
  }
  return "";
}

// `result`, its error as about_input says it.
template <class T>
zor::Result<T> about_read(const std::string& path, zor::Result<T> result) {
  if (!result) {
    return std::unexpected(about_input(path, std::move(result.error())));
  }
  return result;
}

// The value's bytes go straight into the output (see export_to).
template <class T>
zor::Result<void> write_to(const std::string& path, const T& value) {
  return export_to(path, [&](zor::ByteSink& output) { return value.write(output); });
}

}  // namespace

void set_input_limit(std::uint64_t max_bytes) noexcept { max_input_bytes = max_bytes; }

std::uint64_t input_limit() noexcept { return max_input_bytes; }

std::string input_name(const std::string& path) {
  return path == STANDARD_STREAM ? std::string(zor::STANDARD_INPUT_NAME) : path;
}

std::string output_name(const std::string& path) { return path == STANDARD_STREAM ? "<stdout>" : path; }

zor::Result<zor::MappedFile> load_input(const std::string& path, zor::InputExtent extent,
                                        std::uint64_t prefix_bytes) {
  return zor::MappedFile::open_input(path, extent, input_limit(), prefix_bytes);
}

bool is_stream_input(const std::string& path) {
  struct stat status {};
  // For "-", standard input counts as a stream unless it is a non-empty regular file, so pipes,
  // terminals and empty redirected files all count. A failed fstat counts as not a stream.
  return path == STANDARD_STREAM ? ::fstat(STDIN_FILENO, &status) == 0 &&
                                       (!S_ISREG(status.st_mode) || status.st_size == 0)
                                 : zor::is_stream_file(path);
}

zor::PackageError about_input(const std::string& path, zor::PackageError error) {
  // Each expected kind is tried in turn. A hit rebuilds the error as invalid with "(try ...)"
  // added, so later passes work on the amended message.
  for (const auto expected : {zor::FileKind::Package, zor::FileKind::ProfileReport, zor::FileKind::Json}) {
    const auto found = zor::kind_given_instead(error, expected);
    const auto command = found ? command_for(*found, expected) : std::string_view();
    if (!command.empty()) {
      error = zor::PackageError::invalid(fmt::format("{} (try {})", error.description(), command));
    }
  }
  return std::move(error).in_file(input_name(path));
}

zor::Result<void> expect_input_kind(const std::string& path, std::span<const std::uint8_t> start,
                                    zor::FileKind expected) {
  return about_read(path, zor::expect_file_kind(start, expected));
}

zor::Result<zor::Application> load_application(const std::string& path) {
  return about_read(path, zor::read_application(load_input(path, zor::InputExtent::Message)));
}

zor::Result<zor::ProfileReport> load_profile_report(const std::string& path) {
  return about_read(path, zor::read_profile_report(load_input(path, zor::InputExtent::Message)));
}

zor::Result<zor::PackageOrReportFile> load_package_or_report(const std::string& path) {
  return about_read(path, zor::PackageOrReportFile::open(load_input(path, zor::InputExtent::Message)));
}

zor::Result<zor::BufferedOutput> open_output(const std::string& path) {
  if (path == STANDARD_STREAM) {
    // Standard output is opened by descriptor, and an error from it is not given a file name.
    return zor::BufferedOutput::to_descriptor(STDOUT_FILENO);
  }
  return about_file(zor::BufferedOutput::open(path), output_name(path));
}

zor::PackageError about_output(const std::string& path, zor::PackageError error) {
  // Only I/O errors get the output's name; any other kind of error is returned as it came.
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
  // The text's bytes are viewed as unsigned bytes, not converted, and written exactly as they are.
  return save_output(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

zor::Result<void> print(std::string_view text) { return save_output(std::string(STANDARD_STREAM), text); }

zor::Result<void> print_beside(const std::string& output, std::string_view text) {
  // When the main output goes to standard output, this text goes to standard error so it stays out
  // of that document; otherwise it goes to standard output.
  if (output == STANDARD_STREAM) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return {};
  }
  return print(text);
}

}  // namespace zorpkg
