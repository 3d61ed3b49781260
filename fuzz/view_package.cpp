// Opens the input as a package view. Whatever the input, opening returns a
// view or an error, and so does decoding, the same one; a view holds what
// decoding gives, borrows its texts and bytes from the input (when the input
// is word-aligned), and validates and rebuilds every tile image exactly as
// the decoded application does, also for a package that breaks the rules;
// the same holds for its warnings, the bytes of every binding, the profile
// of a run (the input itself serves as one), and a view differs from itself
// nowhere.
#include "fuzz_target.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/diff.hpp>
#include <zor/package/extract.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/warnings.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <span>

namespace {

bool lies_within(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> input) {
  return piece.empty() || (std::less_equal<>{}(input.data(), piece.data()) &&
                           std::less_equal<>{}(piece.data() + piece.size(), input.data() + input.size()));
}

void require_borrowed_from(const zor::ApplicationView& view, std::span<const std::uint8_t> input) {
  for (const auto& tile : view.tiles) {
    for (const auto& segment : tile.segments) {
      if (!lies_within(segment.data, input)) {
        zor::fuzz::property_failed("a view of an aligned input borrows segment data from it",
                                   fmt::format("{}", tile));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto view = zor::PackageView::open(input);
  const auto decoded = zor::Application::decode(input);
  if (view.has_value() != decoded.has_value()) {
    zor::fuzz::property_failed("a view opens exactly when the package decodes",
                               view ? fmt::format("{}", decoded.error()) : fmt::format("{}", view.error()));
  }
  if (!view) {
    if (view.error() != decoded.error()) {
      zor::fuzz::property_failed("a view fails to open as decoding fails",
                                 fmt::format("{}\n{}", view.error(), decoded.error()));
    }
    return 0;
  }
  const auto materialised = view->materialise();
  if (!materialised || *materialised != *decoded) {
    zor::fuzz::property_failed("a view holds what decoding gives", fmt::format("{}", *decoded));
  }
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint64_t) == 0) {
    require_borrowed_from(view->application(), input);
  }
  if (view->validate() != decoded->validate()) {
    zor::fuzz::property_failed("a view validates as the decoded application", fmt::format("{}", *decoded));
  }
  for (const auto& tile : decoded->tiles) {
    if (view->tile_image(tile.physical_tile) != decoded->tile_image(tile.physical_tile)) {
      zor::fuzz::property_failed("a view rebuilds each tile image as the decoded application",
                                 fmt::format("{}", tile));
    }
  }
  if (zor::package_warnings(view->application()) != zor::package_warnings(*decoded)) {
    zor::fuzz::property_failed("a view warns as the decoded application", fmt::format("{}", *decoded));
  }
  for (const auto* bindings : {&decoded->inputs, &decoded->outputs, &decoded->weights}) {
    for (const auto& binding : *bindings) {
      if (zor::extract_binding(view->application(), binding.name) != zor::extract_binding(*decoded, binding.name) ||
          zor::extract_output(view->application(), binding.name, input) !=
              zor::extract_output(*decoded, binding.name, input)) {
        zor::fuzz::property_failed("a view gives the bytes of a binding as the decoded application",
                                   fmt::format("{}", binding));
      }
    }
  }
  if (view->application().profile_report(input, 1) != decoded->profile_report(input, 1)) {
    zor::fuzz::property_failed("a view derives a profile as the decoded application", fmt::format("{}", *decoded));
  }
  const auto differences = zor::diff(view->application(), view->application());
  if (!differences || !differences->empty()) {
    zor::fuzz::property_failed("a view differs from itself nowhere", fmt::format("{}", *decoded));
  }
  return 0;
}
