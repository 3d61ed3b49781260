// What the inspecting commands share: a package that breaks a rule is shown
// as it is, and the broken rule reported after it.
#pragma once

#include "command_io.hpp"

#include <string>
#include <utility>

namespace zorpkg {

// Opens the package `path` as a view without the package rules, hands its
// records (a const zor::ApplicationView&) to `show` (which returns a
// zor::Result<void>), then fails with the first rule the package breaks,
// if any, in an error that names the file.
template <class Show>
zor::Result<void> show_then_validate(const std::string& path, Show&& show) {
  return with_package_view(path, zor::PackageRules::NotApplied, [&](const zor::PackageView& view) -> zor::Result<void> {
    if (auto shown = std::forward<Show>(show)(view.application()); !shown) {
      return shown;
    }
    if (auto valid = view.validate(); !valid) {
      return std::unexpected(std::move(valid.error()).in_file(input_name(path)));
    }
    return {};
  });
}

}  // namespace zorpkg
