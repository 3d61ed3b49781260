// What the commands of zorpkg share: the files they work on, opened and
// read by the library's openers (zor/package/opened_files.hpp) and saved by
// its outputs, where the name "-" stands for standard input or standard
// output. What is left here is the tool's presentation: the command a file
// of another kind is for, and the names of the standard streams. Every
// failure is a zor::PackageError; one about a file names it
// (PackageError::file()), which the error line shows before the
// description.
#pragma once

#include "json_layout.hpp"

#include <zor/package/error.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/files.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/model.hpp>
#include <zor/package/opened_files.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/padded_bytes.hpp>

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

inline constexpr std::string_view STANDARD_STREAM = "-";

// The most bytes any input may hold (a message may declare); set once from
// the command line before a command runs. Every input is read within it, by
// load_input or with_stream_input.
void set_input_limit(std::uint64_t max_bytes) noexcept;

// The most bytes an input may hold, as set_input_limit set it.
[[nodiscard]] std::uint64_t input_limit() noexcept;

// The names by which errors refer to an input and an output.
[[nodiscard]] std::string input_name(const std::string& path);
[[nodiscard]] std::string output_name(const std::string& path);

// Opens the input `path` (zor::MappedFile::open_input: "-" is standard
// input) within the input limit, as far as `extent` says (a Prefix: its
// first `prefix_bytes` bytes); an error names the file.
[[nodiscard]] zor::Result<zor::MappedFile> load_input(const std::string& path, zor::InputExtent extent,
                                                      std::uint64_t prefix_bytes = UINT64_MAX);

// Whether the input named `path` is a stream, for a parser that can read
// one as it arrives rather than whole first: standard input unless it is a
// regular file that says its size, and what zor::is_stream_file says is
// one.
[[nodiscard]] bool is_stream_input(const std::string& path);

// `error`, of a library's reader or opener of the input `path` (its file
// named already, or else named here), as the tool says it: a file of
// another kind gets the command that takes it, "this is JSON, not a
// package (try zorpkg pack)".
[[nodiscard]] zor::PackageError about_input(const std::string& path, zor::PackageError error);

// Nothing when `start`, the first bytes of the input `path`, could be a
// file of the kind `expected` (zor::expect_file_kind); otherwise its error,
// as about_input says it: "model.pkg: this is an application package, not
// JSON (try zorpkg dump)".
[[nodiscard]] zor::Result<void> expect_input_kind(const std::string& path, std::span<const std::uint8_t> start,
                                                  zor::FileKind expected);

namespace detail {

// What `use` made of the bytes of `input` (the bytes as `View` holds them),
// unless the file changed meanwhile.
template <class View, class Use>
auto use_input(zor::Result<zor::MappedFile> input, Use&& use) -> std::invoke_result_t<Use, View> {
  if (!input) {
    return zor::forward_error(std::move(input));
  }
  auto used = [&] {
    if constexpr (std::is_same_v<View, zor::PaddedBytes>) {
      return std::forward<Use>(use)(input->padded());
    } else {
      return std::forward<Use>(use)(input->bytes());
    }
  }();
  if (auto unchanged = input->check_unchanged(); !unchanged) {
    return zor::forward_error(std::move(unchanged));
  }
  return used;
}

}  // namespace detail

// Loads the input `path`, hands its bytes (a std::span) to `use` and returns
// what `use` returns (a zor::Result), unless the file changed while it was
// used: that is reported instead, whatever `use` made of the bytes.
template <class Use>
auto with_input(const std::string& path, zor::InputExtent extent, Use&& use) {
  return detail::use_input<std::span<const std::uint8_t>>(load_input(path, extent), std::forward<Use>(use));
}

// with_input that hands `use` the bytes with their padding (zor::PaddedBytes).
template <class Use>
auto with_padded_input(const std::string& path, zor::InputExtent extent, Use&& use) {
  return detail::use_input<zor::PaddedBytes>(load_input(path, extent), std::forward<Use>(use));
}

// with_input of the first `prefix_bytes` bytes of the input `path`.
template <class Use>
auto with_input_prefix(const std::string& path, std::uint64_t prefix_bytes, Use&& use) {
  return detail::use_input<std::span<const std::uint8_t>>(load_input(path, zor::InputExtent::Prefix, prefix_bytes),
                                                          std::forward<Use>(use));
}

// Opens the stream input `path` (see is_stream_input), refuses it when what
// it starts with is of another kind than `expected`, hands it to `use` as a
// std::istream that ends at the input limit, and returns what `use`
// returns, unless reading failed or went past the limit: that is reported
// instead, since `use` saw an input cut short.
template <class Use>
auto with_stream_input(const std::string& path, zor::FileKind expected, Use&& use)
    -> zor::Result<typename std::invoke_result_t<Use, std::istream&>::value_type> {
  const int fd = path == STANDARD_STREAM ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::error_code error(errno, std::generic_category());
    return std::unexpected(zor::PackageError::io(error).in_file(input_name(path)));
  }
  zor::DescriptorReader reader(fd, input_limit());
  auto used = [&]() -> zor::Result<typename std::invoke_result_t<Use, std::istream&>::value_type> {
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
    return std::unexpected(std::move(*failure).in_file(input_name(path)));
  }
  return used;
}

// Opens the package `path` as a view of its bytes (zor::PackageFile: a
// regular file is mapped, so only the pages of what is looked at are read),
// with the package rules when `rules` says so, and returns what `use`
// (taking a const zor::PackageView&, returning a zor::Result) returns; the
// view lives only during the call. A file that cannot be opened fails with
// an error that names the file (see about_input); a file changed meanwhile
// is reported instead, as with_input does.
template <class Use>
auto with_package_view(const std::string& path, zor::PackageRules rules, Use&& use) {
  using Used = std::invoke_result_t<Use, const zor::PackageView&>;
  auto package = zor::PackageFile::open(load_input(path, zor::InputExtent::Message), rules);
  if (!package) {
    return Used(std::unexpect, about_input(path, std::move(package.error())));
  }
  auto used = std::forward<Use>(use)(package->view());
  if (auto unchanged = package->check_unchanged(); !unchanged) {
    return Used(std::unexpect, std::move(unchanged.error()));
  }
  return used;
}

// Reads the package (applying the package rules) or the profile report
// `path`; every error names the file.
[[nodiscard]] zor::Result<zor::Application> load_application(const std::string& path);
[[nodiscard]] zor::Result<zor::ProfileReport> load_profile_report(const std::string& path);

// A package or a profile report, by what the file `path` reads as
// (zor::PackageOrReportFile): a package as a view, without the package
// rules, so that its tile data is looked at where it lies and one that
// breaks a rule is still read.
[[nodiscard]] zor::Result<zor::PackageOrReportFile> load_package_or_report(const std::string& path);

// Opens `path` for writing in pieces: standard output, or a file that
// appears whole once committed; the error names the file.
[[nodiscard]] zor::Result<zor::BufferedOutput> open_output(const std::string& path);

// `error`, a failure of writing to `path`, naming the file when it is the
// output's own (an Io error); a refusal of the value written (a broken rule,
// a length the format cannot hold) names none.
[[nodiscard]] zor::PackageError about_output(const std::string& path, zor::PackageError error);

// Streams what `write` (a callable taking zor::ByteSink& and returning a
// zor::Result<void>) writes to `path` (see open_output) and commits it; the
// destination is left as it was when writing fails. A failure of the output
// names it.
template <class Write>
zor::Result<void> export_to(const std::string& path, Write&& write) {
  auto written = zor::write_then_commit(open_output(path), std::forward<Write>(write));
  if (!written) {
    return std::unexpected(about_output(path, std::move(written.error())));
  }
  return written;
}

// export_to of a JSON document, laid out as json_layout() says whatever
// layout `write` writes it in.
template <class Write>
zor::Result<void> export_json(const std::string& path, Write&& write) {
  return export_to(path, [&](zor::ByteSink& sink) {
    JsonLayoutSink laid_out(sink, json_layout());
    return std::forward<Write>(write)(static_cast<zor::ByteSink&>(laid_out));
  });
}

// Write the file form of an application (validating it) or of a report.
[[nodiscard]] zor::Result<void> save_application(const std::string& path, const zor::Application& application);
[[nodiscard]] zor::Result<void> save_profile_report(const std::string& path, const zor::ProfileReport& report);

[[nodiscard]] zor::Result<void> save_output(const std::string& path, std::span<const std::uint8_t> bytes);
[[nodiscard]] zor::Result<void> save_output(const std::string& path, std::string_view text);

// Writes `text` to standard output.
[[nodiscard]] zor::Result<void> print(std::string_view text);

// Writes `text`, a note on what a command wrote to `output`, to standard
// output, or to standard error when `output` is standard output itself.
[[nodiscard]] zor::Result<void> print_beside(const std::string& output, std::string_view text);

}  // namespace zorpkg
