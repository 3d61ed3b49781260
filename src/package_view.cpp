// Opening a package where it lies; Application::read and decode on top.
#include <zor/package/log.hpp>
#include <zor/package/package_view.hpp>

#include "materialise.hpp"
#include "message_errors.hpp"
#include "message_input.hpp"
#include "package_decoder.hpp"

#include <array>
#include <new>
#include <string_view>
#include <utility>

namespace zor {

// The view keeps the words MessageInput copied, if it copied any, so that the borrowed texts and
// bytes in the application, which point into those words, live exactly as long as the view.
PackageView::PackageView(std::unique_ptr<std::uint64_t[]> aligned_copy, ApplicationView application) noexcept
    : aligned_copy_(std::move(aligned_copy)), application_(std::move(application)) {}

Result<PackageView> PackageView::open(std::span<const std::uint8_t> input) {
  log::emit(log::Level::Info, "reading application package");
  // A kj::Exception from framing, from taking the root or from following a pointer while decoding
  // becomes a Capnp error here.
  return catching_message_errors([&]() -> Result<PackageView> {
    MessageInput message(input);
    auto application = decode_application(message.reader().getRoot<schema::Application>());
    if (!application) {
      return std::unexpected(std::move(application.error()));
    }
    // The copied words leave the message before it is destroyed; when the message was read in
    // place, input itself must outlive the view.
    return PackageView(std::move(message).take_copied_words(), std::move(*application));
  });
}

Result<Application> PackageView::materialise() const try {
  return zor::materialise(application_);
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

// Decodes and copies without validating, unlike read.
template <Storage S>
Result<BasicApplication<S>> BasicApplication<S>::decode(std::span<const std::uint8_t> input)
  requires owning
{
  auto view = PackageView::open(input);
  if (!view) {
    return std::unexpected(std::move(view.error()));
  }
  return view->materialise();
}

template <Storage S>
Result<BasicApplication<S>> BasicApplication<S>::read(std::span<const std::uint8_t> input)
  requires owning
{
  auto view = PackageView::open(input);
  if (!view) {
    return std::unexpected(std::move(view.error()));
  }
  // Validation runs on the borrowed view, so an invalid package fails before anything is copied;
  // the log entry is only written after a successful copy.
  if (auto valid = view->validate(); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  auto application = view->materialise();
  if (application) {
    log::emit(log::Level::Info, "application package read",
              std::array<log::Field, 2>{{{"tiles", std::uint64_t{application->tiles.size()}},
                                         {"compiler", std::string_view(application->compiler_version)}}});
  }
  return application;
}

template Result<Application> Application::decode(std::span<const std::uint8_t>);
template Result<Application> Application::read(std::span<const std::uint8_t>);

}  // namespace zor
