#include "command.hpp"
#include "error_lines.hpp"
#include "json_document.hpp"

#include <zor/package/package_view.hpp>
#include <zor/package/warnings.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

struct ValidateOptions {
  std::vector<std::string> packages;
  bool json = false;
  bool strict = false;
};

// What was found in one package: why it could not be read or the rule it
// breaks, or else the warnings about it.
struct Verdict {
  std::optional<zor::PackageError> error;
  std::vector<zor::Warning> warnings;
};

Verdict examine(const std::string& package) {
  auto warnings = with_package_view(package, &zor::PackageView::read,
                                    [](const zor::PackageView& view) -> zor::Result<std::vector<zor::Warning>> {
                                      return zor::package_warnings(view.application());
                                    });
  if (!warnings) {
    return Verdict{.error = std::move(warnings.error()), .warnings = {}};
  }
  return Verdict{.error = std::nullopt, .warnings = std::move(*warnings)};
}

nlohmann::ordered_json error_json(const zor::PackageError& error) {
  return {{"description", error.description()}, {"location", error.location()}, {"detail", error.detail()}};
}

class ValidateCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Read and check packages; print \"PACKAGE: ok\" or \"PACKAGE: error: ...\" for each, then its warnings: "
        "values that break no rule but are almost certainly wrong, with where they are.\n"
        "Exits with 0 only when every package is ok; warnings count only with --strict");
    command.add_option("PACKAGE", options_.packages, "Package files")->required();
    command.add_flag("--json", options_.json, "Print the verdicts and warnings as JSON");
    command.add_flag("--strict", options_.strict, "A package with warnings is not ok");
  }

  void check() const override { check_standard_streams(options_.packages, {}); }

  // Every package is read and reported; only a failure to print stops early.
  int run() override {
    bool all_ok = true;
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (const auto& package : options_.packages) {
      const Verdict verdict = examine(package);
      const bool ok = !verdict.error && (!options_.strict || verdict.warnings.empty());
      all_ok = all_ok && ok;
      if (options_.json) {
        documents.push_back(json_of(package, verdict, ok));
      } else if (auto printed = print(text_of(package, verdict)); !printed) {
        return fail(printed.error());
      }
    }
    if (options_.json) {
      if (auto printed = print(dump_json(documents)); !printed) {
        return fail(printed.error());
      }
    }
    return all_ok ? EXIT_SUCCESS : EXIT_REJECTED;
  }

 private:
  [[nodiscard]] std::string text_of(const std::string& package, const Verdict& verdict) const {
    std::string text;
    if (verdict.error) {
      text = text_line(fmt::format("{}: error: {}", package, verdict.error->description())) +
             where_line(*verdict.error);
    } else if (options_.strict && !verdict.warnings.empty()) {
      text = text_line(fmt::format("{}: error: {} warning{} with --strict", package, verdict.warnings.size(),
                                   verdict.warnings.size() == 1 ? "" : "s"));
    } else {
      text = text_line(fmt::format("{}: ok", package));
    }
    for (const auto& warning : verdict.warnings) {
      text += text_line(fmt::format("{}: warning: {}", package, warning.message));
      text += text_line(fmt::format("  at {} ({})", warning.location, zor::warning_name(warning.kind)));
    }
    return text;
  }

  static nlohmann::ordered_json json_of(const std::string& package, const Verdict& verdict, bool ok) {
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const auto& warning : verdict.warnings) {
      warnings.push_back(
          {{"kind", zor::warning_name(warning.kind)}, {"location", warning.location}, {"message", warning.message}});
    }
    return {{"file", package},
            {"ok", ok},
            {"error", verdict.error ? error_json(*verdict.error) : nlohmann::ordered_json()},
            {"warnings", std::move(warnings)}};
  }

  ValidateOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_validate_command() { return std::make_unique<ValidateCommand>(); }

}  // namespace zorpkg
