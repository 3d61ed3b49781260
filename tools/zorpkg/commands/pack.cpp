#include "color.hpp"
#include "command.hpp"
#include "error_lines.hpp"
#include "number_option.hpp"
#include "warning_report.hpp"

#include <zor/package/json.hpp>
#include <zor/package/padded_bytes.hpp>
#include <zor/package/validate.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorpkg {
namespace {

struct PackOptions {
  std::string json;
  std::string output;
  WarningOptions warnings;
  std::size_t max_errors = 20;
};

// What a JSON text holds: the application, or the faults that keep it from
// being one.
struct JsonReading {
  std::optional<zor::Application> application;
  zor::JsonFaults faults;
};

// `decoded`, read from `text`, or else every fault of `text`. Reading stops
// at the first fault; only a text that has one is read again, going on past
// them.
zor::Result<JsonReading> with_faults(zor::Result<zor::Application> decoded, std::string_view text,
                                     std::size_t max_errors) {
  if (decoded) {
    return JsonReading{.application = std::move(*decoded), .faults = {}};
  }
  if (decoded.error().kind() != zor::PackageError::Kind::Invalid) {
    return zor::forward_error(std::move(decoded));
  }
  auto faults = zor::application_json_faults(text, max_errors);
  if (!faults) {
    return zor::forward_error(std::move(faults));
  }
  if (faults->total == 0) {  // both readings refuse the same texts; the first refusal is never lost
    faults->listed.push_back(zor::JsonFault{.error = std::move(decoded.error()), .line = 0, .column = 0});
    faults->total = 1;
  }
  return JsonReading{.application = std::nullopt, .faults = std::move(*faults)};
}

// The faults of the JSON text `file` as compilers write theirs, "FILE:LINE:COL:
// error: MESSAGE", where the place is known; any other as every command
// writes an error. The message is the library's description whole, which
// scripts and the Python module compare against (a syntax error's names its
// line and column as well).
int fail_json(const std::string& file, const zor::JsonFaults& faults) {
  const auto name = input_name(file);
  std::string lines;
  for (const auto& fault : faults.listed) {
    lines += fault.line == 0 ? error_lines(fault.error)
                             : labelled_line(fmt::format("{}:{}:{}: ", name, fault.line, fault.column), error_label(),
                                             fault.error.description());
  }
  lines += more_errors_line("zorpkg", faults.total, faults.listed.size());
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  return EXIT_REJECTED;
}

// Every rule `application`, read from the JSON text `file`, breaks, as
// warnings are written: "zorpkg: error: FILE: MESSAGE" with its place under
// it; nothing when it breaks none.
std::optional<int> fail_rules(const std::string& file, const zor::Application& application,
                              std::size_t max_errors) {
  auto failures = zor::rule_failures(application, max_errors);
  if (!failures) {
    return fail(failures.error());
  }
  if (failures->total == 0) {
    return std::nullopt;
  }
  const auto name = input_name(file);
  std::string lines;
  for (const auto& error : failures->listed) {
    lines += error_lines(zor::PackageError(error).in_file(name));
  }
  lines += more_errors_line("zorpkg", failures->total, failures->listed.size());
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  return EXIT_REJECTED;
}

class PackCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Build a package from JSON (the form dump prints) and write it; the application is validated, and its "
        "warnings are printed on standard error. Every fault of the JSON is reported, up to where the text stops "
        "being JSON, as FILE:LINE:COL; a text without faults, every rule the application breaks.\n"
        "Omitted fields take their zero value, except compiler_version (0.1.0) and invocations (1)");
    command.add_option("JSON", options_.json, "JSON file")->required();
    command.add_option("-o,--output", options_.output, "Package file to write")->required();
    add_warning_options(command, options_.warnings);
    add_unsigned_option(command, "--max-errors", options_.max_errors,
                        "List at most N errors and count the rest (default 20)", std::size_t{1});
  }

  int run() override {
    // A mapped file is parsed in place; a stream is read into memory first,
    // up to a byte that no JSON text holds (see application_from_json).
    const auto& json = options_.json;
    const auto max_errors = options_.max_errors;
    auto reading =
        is_stream_input(json)
            ? with_stream_input(json, zor::FileKind::Json,
                                [&](std::istream& input) {
                                  const auto text = zor::read_json_text(input);
                                  return with_faults(zor::application_from_json(text), text, max_errors);
                                })
            : with_padded_input(json, zor::InputExtent::Whole,
                                [&](zor::PaddedBytes text) -> zor::Result<JsonReading> {
                                  if (auto kind = expect_input_kind(json, text.bytes(), zor::FileKind::Json); !kind) {
                                    return zor::forward_error(std::move(kind));
                                  }
                                  return with_faults(zor::application_from_json(text), text.text(), max_errors);
                                });
    if (!reading) {
      return fail(reading.error());
    }
    if (!reading->application) {
      return fail_json(json, reading->faults);
    }
    const auto& application = *reading->application;
    // The broken rules and the warnings in one round, so that everything
    // to mend in the text shows at once.
    const auto failed = fail_rules(json, application, max_errors);
    auto warned = report_warnings(json, application, options_.warnings);
    if (failed) {
      return *failed;
    }
    if (!warned) {
      return fail(warned.error());
    }
    return report(save_application(options_.output, application));
  }

 private:
  PackOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_pack_command() { return std::make_unique<PackCommand>(); }

}  // namespace zorpkg
