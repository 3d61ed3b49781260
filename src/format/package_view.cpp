// Opening a package where it lies, or reading it into an owned application.
#include <zor/package/log.hpp>
#include <zor/package/package_view.hpp>

#include "model/materialise.hpp"
#include "format/file_readers.hpp"
#include "format/file_reading.hpp"
#include "format/message_errors.hpp"
#include "format/message_input.hpp"
#include "format/package_decoder.hpp"

#include "application.capnp.h"

#include <array>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace zor {
namespace {

constexpr std::string_view READING = "reading application package";

// Logged once a package has been decoded and validated.
template <Storage S>
void log_package_read(const BasicApplication<S>& application) {
  log::emit(log::Level::Info, "application package read",
            std::array<log::Field, 2>{{{"tiles", std::uint64_t{application.tiles.size()}},
                                       {"compiler", std::string_view(application.compiler_version)}}});
}

// `read`, or when it failed, what the input is instead of a package.
template <class T>
Result<T> explained(std::span<const std::uint8_t> input, Result<T> read) {
  if (!read) {
    return std::unexpected(explain_read_failure(input, FileKind::Package, std::move(read.error())));
  }
  return read;
}

// A view opened, validated as `read` asks, and logged once it is read.
Result<PackageView> validated(Result<PackageView> view) {
  if (!view) {
    return view;
  }
  if (auto valid = view->validate(); !valid) {
    return forward_error(std::move(valid));
  }
  log_package_read(view->application());
  return view;
}

}  // namespace

// Makes views from a message framed by their caller.
struct PackageViewReading {
  // The package at `root`, the root of `message`; the view takes over the
  // message's copy of its words, so `message` is not read afterwards.
  static Result<PackageView> view(MessageInput& message, WireStruct root) {
    auto application = decode_application<Borrowed>(root);
    if (!application) {
      return forward_error(std::move(application));
    }
    return PackageView(std::move(message).take_copied_words(), std::move(*application));
  }

  // The package in `input`, which lies in `mapping` unless it is null; an
  // error is explained as a package's.
  static Result<PackageView> open(std::span<const std::uint8_t> input, const FileMapping* mapping) {
    log::emit(log::Level::Info, READING);
    return explained(input, catching_message_errors([&]() -> Result<PackageView> {
                       MessageInput message(input, mapping);
                       return view(message, message.root());
                     }));
  }
};

bool has_package_header(WireStruct root) {
  static const auto schema_version = data_field<schema::Application>("schemaVersion");
  static const auto target = pointer_field<schema::Application>("target");
  return root.number<std::uint32_t>(schema_version) == PACKAGE_SCHEMA_VERSION &&
         catching_message_errors([&]() -> Result<bool> { return root.text(target) == PACKAGE_TARGET; })
             .value_or(false);
}

bool reads_as_package(std::span<const std::uint8_t> bytes) {
  return read_message(bytes, [](WireStruct root) -> Result<void> {
           auto application = decode_application<Borrowed>(root);
           return application ? Result<void>() : forward_error(std::move(application));
         })
      .has_value();
}

PackageView::PackageView(std::shared_ptr<const void> copy, ApplicationView application) noexcept
    : copy_(std::move(copy)), application_(std::move(application)) {}

Result<PackageView> PackageView::open(std::span<const std::uint8_t> input) {
  return PackageViewReading::open(input, nullptr);
}

Result<PackageView> PackageView::open(std::span<const std::uint8_t> input, const FileMapping& mapping) {
  return PackageViewReading::open(input, &mapping);
}

Result<PackageView> PackageView::read(std::span<const std::uint8_t> input) { return validated(open(input)); }

Result<PackageView> PackageView::read(std::span<const std::uint8_t> input, const FileMapping& mapping) {
  return validated(open(input, mapping));
}

Result<std::variant<PackageView, ProfileReport>> read_package_or_report(std::span<const std::uint8_t> input,
                                                                        const FileMapping* mapping) {
  using Read = std::variant<PackageView, ProfileReport>;
  std::optional<PackageError> report_error;
  auto read = catching_message_errors([&]() -> Result<Read> {
    MessageInput message(input, mapping);
    const auto root = message.root();
    // A report's root never holds a package header.
    if (!has_package_header(root)) {
      auto report = read_report_root(root);
      if (report) {
        return Read(std::move(*report));
      }
      report_error = std::move(report.error());
    }
    log::emit(log::Level::Info, READING);
    auto view = PackageViewReading::view(message, report_error ? message.reread_root() : root);
    if (!view) {
      return forward_error(std::move(view));
    }
    return Read(std::move(*view));
  });
  if (!read) {
    // A fault of the framing or of the root is the same fault for both.
    auto package_error = std::move(read.error());
    return std::unexpected(
        explain_either_failure(input, package_error, report_error ? std::move(*report_error) : package_error));
  }
  return read;
}

Result<Application> PackageView::materialise() const try {
  return zor::materialise(application_);
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

// An owned application is decoded straight from the message: going through
// a view first would hold every record twice.
template <Storage S>
Result<BasicApplication<S>> BasicApplication<S>::decode(std::span<const std::uint8_t> input)
  requires owning
{
  log::emit(log::Level::Info, READING);
  return explained(input, read_message(input, decode_application<Owned>));
}

template <Storage S>
Result<BasicApplication<S>> BasicApplication<S>::read(std::span<const std::uint8_t> input)
  requires owning
{
  auto application = decode(input);
  if (!application) {
    return application;
  }
  if (auto valid = application->validate(); !valid) {
    return forward_error(std::move(valid));
  }
  log_package_read(*application);
  return application;
}

template Result<Application> Application::decode(std::span<const std::uint8_t>);
template Result<Application> Application::read(std::span<const std::uint8_t>);

}  // namespace zor
