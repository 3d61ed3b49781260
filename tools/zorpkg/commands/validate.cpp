/*
 * Checks each named package and prints a verdict for it, either as text lines or as one JSON
 * array. run hands each path to examine, which opens the package with the rules applied and
 * collects its warnings. When that read fails on a rule at a known location, broken_rules opens
 * the package again without the rules to list the rules it breaks, up to max_errors, along with
 * their total. The Verdict then goes to text_of or json_of, and the exit status says whether every
 * package came out ok.
 */
#include "color.hpp"
#include "command.hpp"
#include "error_lines.hpp"
#include "json_document.hpp"
#include "number_option.hpp"

#include <zor/package/package_view.hpp>
#include <zor/package/validate.hpp>
#include <zor/package/warnings.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

struct ValidateOptions {
  std::vector<std::string> packages;
  bool json = false;
  bool strict = false;
  // How many broken rules of one package are listed; the rest are only counted, so 25 broken rules
  // with the default of 20 list 20 and count 5 more.
  std::size_t max_errors = 20;
};

// What was found in one package: why it could not be read, or the first of
// the rules it breaks and how many it breaks in all; or else the warnings
// about it.
struct Verdict {
  // Holds either errors or warnings, never both: examine fills warnings only when the read with
  // rules applied succeeded.
  std::vector<zor::PackageError> errors;
  std::size_t error_count = 0;
  std::vector<zor::Warning> warnings;
};

// Every rule a package breaks: opened again without the rules (reading it
// stopped at the first) and checked against all of them. Nothing when it
// breaks none after all.
std::optional<Verdict> broken_rules(const std::string& package, std::size_t max_errors) {
  auto failures = with_package_view(package, zor::PackageRules::NotApplied, [&](const zor::PackageView& view) {
    return zor::rule_failures(view.application(), max_errors);
  });
  // A second read that fails, or that finds no rule broken, yields nothing, so examine keeps the
  // single error of the first read.
  if (!failures || failures->total == 0) {
    return std::nullopt;
  }
  return Verdict{.errors = std::move(failures->listed), .error_count = failures->total, .warnings = {}};
}

// A package that cannot be decoded has that one error; one that breaks the
// rules has all it breaks.
Verdict examine(const std::string& package, std::size_t max_errors) {
  auto warnings = with_package_view(package, zor::PackageRules::Applied,
                                    [](const zor::PackageView& view) -> zor::Result<std::vector<zor::Warning>> {
                                      return zor::package_warnings(view.application());
                                    });
  if (warnings) {
    return Verdict{.errors = {}, .error_count = 0, .warnings = std::move(*warnings)};
  }
  // Only an Invalid error with a location is looked into further; any other error, such as an Io
  // error, stays the package's one error.
  if (warnings.error().kind() == zor::PackageError::Kind::Invalid && !warnings.error().location().empty()) {
    if (auto broken = broken_rules(package, max_errors)) {
      return std::move(*broken);
    }
  }
  return Verdict{.errors = {std::move(warnings.error())}, .error_count = 1, .warnings = {}};
}

nlohmann::ordered_json error_json(const zor::PackageError& error) {
  return {{"description", error.description()}, {"location", error.location()}, {"detail", error.detail()}};
}

class ValidateCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Read and check packages; print \"PACKAGE: ok\" or \"PACKAGE: error: ...\" for each rule it breaks, then its "
        "warnings: values that break no rule but are almost certainly wrong, with where they are.\n"
        "Exits with 0 only when every package is ok; warnings count only with --strict");
    command.add_option("PACKAGE", options_.packages, "Package files")->required();
    command.add_flag("--json", options_.json, "Print the verdicts and warnings as JSON");
    command.add_flag("--strict", options_.strict, "A package with warnings is not ok");
    add_unsigned_option(command, "--max-errors", options_.max_errors,
                        "List at most N broken rules of a package and count the rest (default 20)", std::size_t{1})
        ->type_name("N");
  }

  void check() const override { check_standard_streams(options_.packages, {}); }

  // Every package is read and reported; only a failure to print stops early.
  int run() override {
    bool all_ok = true;
    // With --json nothing is printed until every package is examined, and the array of all
    // verdicts goes out at once at the end.
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (const auto& package : options_.packages) {
      const Verdict verdict = examine(package, options_.max_errors);
      // With --strict, warnings alone make a package fail: 0 errors and 2 warnings is ok without
      // it and not ok with it.
      const bool ok = verdict.error_count == 0 && (!options_.strict || verdict.warnings.empty());
      all_ok = all_ok && ok;
      if (options_.json) {
        documents.push_back(json_of(package, verdict, ok));
      } else if (auto printed = print(text_of(package, verdict)); !printed) {
        // In text mode each package's lines are printed as soon as it is examined, so a print
        // failure stops before the remaining packages.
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
    if (verdict.error_count > 0) {
      for (const auto& error : verdict.errors) {
        text += labelled_line(package + ": ", error_label(stdout), error.description()) + where_line(error);
      }
      // Empty when nothing was left out, as for a package that could not be read, whose count is 1
      // with its one error listed.
      text += more_errors_line(package, verdict.error_count, verdict.errors.size());
    } else if (options_.strict && !verdict.warnings.empty()) {
      // A package that fails only because of --strict gets one error line counting its warnings,
      // such as "1 warning with --strict"; the warnings themselves follow below it.
      text = labelled_line(package + ": ", error_label(stdout),
                           fmt::format("{} warning{} with --strict", verdict.warnings.size(),
                                       verdict.warnings.size() == 1 ? "" : "s"));
    } else {
      text = text_line(fmt::format("{}: ok", package));
    }
    // Warnings are listed whatever the verdict, each followed by a line with its location and
    // kind.
    for (const auto& warning : verdict.warnings) {
      text += labelled_line(package + ": ", warning_label(stdout), warning.message);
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
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const auto& error : verdict.errors) {
      errors.push_back(error_json(error));
    }
    // "error" holds the first listed error or null, and "errors" holds all listed ones;
    // "error_count" can exceed the length of "errors" when max_errors cut the list.
    return {{"file", package},
            {"ok", ok},
            {"error", verdict.errors.empty() ? nlohmann::ordered_json() : error_json(verdict.errors.front())},
            {"errors", std::move(errors)},
            {"error_count", verdict.error_count},
            {"warnings", std::move(warnings)}};
  }

  ValidateOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_validate_command() { return std::make_unique<ValidateCommand>(); }

}  // namespace zorpkg
