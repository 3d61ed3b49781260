// What the inspecting commands share: a package that breaks a rule is shown
// as it is, and the broken rule reported after it.
#pragma once

#include "command_io.hpp"

#include <string>
#include <utility>

namespace zorpkg {

// Decodes the package `path` without the package rules, hands it to `show`
// (which returns a CommandResult<void>), then fails with the first rule the
// package breaks, if any.
template <class Show>
CommandResult<void> show_then_validate(const std::string& path, Show&& show) {
  auto application = decode_application(path);
  if (!application) {
    return std::unexpected(std::move(application.error()));
  }
  if (auto shown = std::forward<Show>(show)(*application); !shown) {
    return shown;
  }
  if (auto valid = application->validate(); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return {};
}

}  // namespace zorpkg
