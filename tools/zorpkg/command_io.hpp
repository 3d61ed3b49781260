// What the commands of zorpkg share: their error type and the loading and
// saving of the files they work on.
#pragma once

#include "files.hpp"

#include <zor/package/error.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/model.hpp>
#include <zor/package/package_view.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <expected>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zorpkg {

// A failed command: the library's error, and for a file that could not be
// read or written, the file's name.
struct CommandError {
  CommandError(zor::PackageError package_error)  // NOLINT(google-explicit-constructor)
      : error(std::move(package_error)) {}
  CommandError(std::string file_name, zor::PackageError package_error)
      : file(std::move(file_name)), error(std::move(package_error)) {}

  // The description of the error, after "FILE: " when it concerns a file.
  [[nodiscard]] std::string message() const;

  std::string file;
  zor::PackageError error;
};

template <class T>
using CommandResult = std::expected<T, CommandError>;

// The most bytes any input may hold (a message may declare); set once from
// the command line before a command runs. Every input is read within it, by
// load_input or with_stream_input.
void set_input_limit(std::uint64_t max_bytes) noexcept;

// The most bytes an input may hold, as set_input_limit set it.
[[nodiscard]] std::uint64_t input_limit() noexcept;

// The names by which errors refer to an input and an output.
[[nodiscard]] std::string input_name(const std::string& path);
[[nodiscard]] std::string output_name(const std::string& path);

// Reads the input `path` as read_input does, within the input limit (a
// Prefix: its first `prefix_bytes` bytes); an error names the file.
[[nodiscard]] CommandResult<InputBytes> load_input(const std::string& path, zor::InputExtent extent,
                                                   std::uint64_t prefix_bytes = UINT64_MAX);

// Nothing when `start`, the first bytes of the input `path`, could be a file
// of the kind `expected`; otherwise an error naming the file that says what
// it is and which command takes it, for example "model.pkg: this is an
// application package, not a profile report (try zorpkg info)".
[[nodiscard]] CommandResult<void> expect_input_kind(const std::string& path, std::span<const std::uint8_t> start,
                                                    zor::FileKind expected);

namespace detail {

template <class Use>
auto use_input(const std::string& path, CommandResult<InputBytes> input, Use&& use)
    -> CommandResult<typename std::invoke_result_t<Use, std::span<const std::uint8_t>>::value_type> {
  if (!input) {
    return zor::forward_error(std::move(input));
  }
  auto used = std::forward<Use>(use)(input->bytes());
  if (auto unchanged = input->check_unchanged(); !unchanged) {
    return std::unexpected(CommandError(input_name(path), std::move(unchanged.error())));
  }
  if (!used) {
    return zor::forward_error(std::move(used));
  }
  if constexpr (std::is_void_v<typename decltype(used)::value_type>) {
    return {};
  } else {
    return std::move(*used);
  }
}

}  // namespace detail

// Loads the input `path`, hands its bytes to `use` and returns what `use`
// returns (a zor::Result or a CommandResult), unless the file changed while
// it was used: that is reported instead, whatever `use` made of the bytes.
template <class Use>
auto with_input(const std::string& path, zor::InputExtent extent, Use&& use) {
  return detail::use_input(path, load_input(path, extent), std::forward<Use>(use));
}

// with_input of the first `prefix_bytes` bytes of the input `path`.
template <class Use>
auto with_input_prefix(const std::string& path, std::uint64_t prefix_bytes, Use&& use) {
  return detail::use_input(path, load_input(path, zor::InputExtent::Prefix, prefix_bytes), std::forward<Use>(use));
}

// Opens the stream input `path` (see is_stream_input), refuses it when what
// it starts with is of another kind than `expected`, hands it to `use` as a
// std::istream that ends at the input limit, and returns what `use`
// returns, unless reading failed or went past the limit: that is reported
// instead, since `use` saw an input cut short.
template <class Use>
auto with_stream_input(const std::string& path, zor::FileKind expected, Use&& use)
    -> CommandResult<typename std::invoke_result_t<Use, std::istream&>::value_type> {
  const int fd = path == STANDARD_STREAM ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::error_code error(errno, std::generic_category());
    return std::unexpected(CommandError(input_name(path), zor::PackageError::io(error)));
  }
  DescriptorReader reader(fd, input_limit());
  auto used = [&]() -> CommandResult<typename std::invoke_result_t<Use, std::istream&>::value_type> {
    if (auto kind = expect_input_kind(path, reader.peek(), expected); !kind) {
      return zor::forward_error(std::move(kind));
    }
    std::istream input(&reader);
    return std::forward<Use>(use)(input);
  }();
  if (fd != STDIN_FILENO) {
    ::close(fd);
  }
  if (auto& failure = reader.failure()) {
    return std::unexpected(CommandError(input_name(path), std::move(*failure)));
  }
  return used;
}

// Opens the package `path` as a view of its bytes (a regular file is mapped,
// so only the pages of what is looked at are read) by `open`
// (zor::PackageView::open, or ::read to apply the package rules too) unless
// it is of another kind (see expect_input_kind), and
// returns what `use` (taking a const zor::PackageView&, returning a
// CommandResult) returns; the view lives only during the call. A package that
// cannot be opened fails with an error that names the file; a file changed
// meanwhile is reported instead, as with_input does.
template <class Use>
auto with_package_view(const std::string& path, auto open, Use&& use) {
  return with_input(path, zor::InputExtent::Message, [&](std::span<const std::uint8_t> bytes) {
    using Used = std::invoke_result_t<Use, const zor::PackageView&>;
    if (auto kind = expect_input_kind(path, bytes, zor::FileKind::Package); !kind) {
      return Used(std::unexpect, std::move(kind.error()));
    }
    auto view = open(bytes);
    if (!view) {
      return Used(std::unexpect, CommandError(input_name(path), std::move(view.error())));
    }
    return Used(std::forward<Use>(use)(*view));
  });
}

// Reads the package (applying the package rules) or the profile report
// `path`; every error names the file.
[[nodiscard]] CommandResult<zor::Application> load_application(const std::string& path);
[[nodiscard]] CommandResult<zor::ProfileReport> load_profile_report(const std::string& path);

// Write the file form of an application (validating it) or of a report.
[[nodiscard]] CommandResult<void> save_application(const std::string& path, const zor::Application& application);
[[nodiscard]] CommandResult<void> save_profile_report(const std::string& path, const zor::ProfileReport& report);

[[nodiscard]] CommandResult<void> save_output(const std::string& path, std::span<const std::uint8_t> bytes);
[[nodiscard]] CommandResult<void> save_output(const std::string& path, std::string_view text);

// Opens `path` for writing in pieces; the error names the file.
[[nodiscard]] CommandResult<Output> open_output(const std::string& path);
// Commits `output`, opened for `path`; the error names the file.
[[nodiscard]] CommandResult<void> commit_output(const std::string& path, Output& output);

// Streams what `write` (a callable taking zor::ByteSink& and returning a
// zor::Result<void>) writes to `path`: standard output, or a file that
// appears whole once everything is written. A failure of the output names
// it.
template <class Write>
CommandResult<void> export_to(const std::string& path, Write&& write) {
  auto output = open_output(path);
  if (!output) {
    return zor::forward_error(std::move(output));
  }
  if (auto written = std::forward<Write>(write)(*output); !written) {
    if (written.error().kind() == zor::PackageError::Kind::Io) {
      return std::unexpected(CommandError(output_name(path), std::move(written.error())));
    }
    return zor::forward_error(std::move(written));
  }
  return commit_output(path, *output);
}

// Writes `text` to standard output.
[[nodiscard]] CommandResult<void> print(std::string_view text);

// Writes `text`, a note on what a command wrote to `output`, to standard
// output, or to standard error when `output` is standard output itself.
[[nodiscard]] CommandResult<void> print_beside(const std::string& output, std::string_view text);

}  // namespace zorpkg
