#include "command_io.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zorpkg {
namespace {

std::atomic<std::uint64_t> max_input_bytes{zor::DEFAULT_MAX_INPUT_BYTES};

template <class T>
CommandResult<T> about_file(zor::Result<T> result, std::string name) {
  if (!result) {
    return std::unexpected(CommandError(std::move(name), std::move(result.error())));
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Reads the input `path` by `Read`, after making sure it is not of another
// kind than `Kind`; an error of reading names the file.
template <class T, zor::FileKind Kind, auto Read = &T::read>
CommandResult<T> read_from(const std::string& path) {
  return with_input(path, zor::InputExtent::Message, [&](std::span<const std::uint8_t> bytes) -> CommandResult<T> {
    if (auto kind = expect_input_kind(path, bytes, Kind); !kind) {
      return zor::forward_error(std::move(kind));
    }
    return about_file(Read(bytes), input_name(path));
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

// The value's bytes go straight into the output. A refusal of the output
// itself names the file; one of the value (a broken rule, a length the
// format cannot hold) does not, and leaves the destination as it was.
template <class T>
CommandResult<void> write_to(const std::string& path, const T& value) {
  auto output = open_output(path);
  if (!output) {
    return zor::forward_error(std::move(output));
  }
  if (auto written = value.write(*output); !written) {
    if (written.error().kind() == zor::PackageError::Kind::Io) {
      return std::unexpected(CommandError(output_name(path), std::move(written.error())));
    }
    return zor::forward_error(std::move(written));
  }
  return commit_output(path, *output);
}

}  // namespace

std::string CommandError::message() const {
  return file.empty() ? error.description() : file + ": " + error.description();
}

void set_input_limit(std::uint64_t max_bytes) noexcept { max_input_bytes = max_bytes; }

std::uint64_t input_limit() noexcept { return max_input_bytes; }

std::string input_name(const std::string& path) { return path == STANDARD_STREAM ? "<stdin>" : path; }

std::string output_name(const std::string& path) { return path == STANDARD_STREAM ? "<stdout>" : path; }

CommandResult<InputBytes> load_input(const std::string& path, zor::InputExtent extent, std::uint64_t prefix_bytes) {
  return about_file(read_input(path, extent, input_limit(), prefix_bytes), input_name(path));
}

CommandResult<void> expect_input_kind(const std::string& path, std::span<const std::uint8_t> start,
                                      zor::FileKind expected) {
  auto kind = zor::expect_file_kind(start, expected);
  if (kind) {
    return {};
  }
  const auto command = command_for(zor::detect_file_kind(start), expected);
  auto error = command.empty()
                   ? std::move(kind.error())
                   : zor::PackageError::invalid(fmt::format("{} (try {})", kind.error().description(), command));
  return std::unexpected(CommandError(input_name(path), std::move(error)));
}

CommandResult<zor::Application> load_application(const std::string& path) {
  return read_from<zor::Application, zor::FileKind::Package>(path);
}

CommandResult<zor::ProfileReport> load_profile_report(const std::string& path) {
  return read_from<zor::ProfileReport, zor::FileKind::ProfileReport>(path);
}

CommandResult<void> save_application(const std::string& path, const zor::Application& application) {
  return write_to(path, application);
}

CommandResult<void> save_profile_report(const std::string& path, const zor::ProfileReport& report) {
  return write_to(path, report);
}

CommandResult<void> save_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  return about_file(write_output(path, bytes), output_name(path));
}

CommandResult<void> save_output(const std::string& path, std::string_view text) {
  return about_file(write_output(path, text), output_name(path));
}

CommandResult<Output> open_output(const std::string& path) { return about_file(Output::open(path), output_name(path)); }

CommandResult<void> commit_output(const std::string& path, Output& output) {
  return about_file(output.commit(), output_name(path));
}

CommandResult<void> print(std::string_view text) { return save_output(std::string(STANDARD_STREAM), text); }

CommandResult<void> print_beside(const std::string& output, std::string_view text) {
  if (output == STANDARD_STREAM) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return {};
  }
  return print(text);
}

}  // namespace zorpkg
