// Opening a package where it lies, or reading it into an owned application.
#include <zor/package/log.hpp>
#include <zor/package/package_view.hpp>

#include "model/materialise.hpp"
#include "format/file_reading.hpp"
#include "format/message_errors.hpp"
#include "format/message_input.hpp"
#include "format/package_decoder.hpp"

#include "application.capnp.h"

#include <array>
#include <new>
#include <string_view>
#include <utility>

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

}  // namespace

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
  log::emit(log::Level::Info, READING);
  return explained(input, catching_message_errors([&]() -> Result<PackageView> {
                     MessageInput message(input);
                     auto application = decode_application<Borrowed>(message.root());
                     if (!application) {
                       return forward_error(std::move(application));
                     }
                     return PackageView(std::move(message).take_copied_words(), std::move(*application));
                   }));
}

Result<PackageView> PackageView::read(std::span<const std::uint8_t> input) {
  auto view = open(input);
  if (!view) {
    return view;
  }
  if (auto valid = view->validate(); !valid) {
    return forward_error(std::move(valid));
  }
  log_package_read(view->application());
  return view;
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
