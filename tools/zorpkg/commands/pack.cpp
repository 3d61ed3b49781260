#include "command.hpp"
#include "warning_report.hpp"

#include <zor/package/json.hpp>
#include <zor/package/padded_bytes.hpp>

namespace zorpkg {
namespace {

struct PackOptions {
  std::string json;
  std::string output;
  WarningOptions warnings;
};

class PackCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Build a package from JSON (the form dump prints) and write it; the application is validated, and its "
        "warnings are printed on standard error.\n"
        "Omitted fields take their zero value, except compiler_version (0.1.0) and invocations (1)");
    command.add_option("JSON", options_.json, "JSON file")->required();
    command.add_option("-o,--output", options_.output, "Package file to write")->required();
    add_warning_options(command, options_.warnings);
  }

  int run() override {
    // A mapped file is parsed in place; a stream is read into memory first,
    // up to a byte that no JSON text holds (see application_from_json).
    const auto& json = options_.json;
    auto application =
        is_stream_input(json)
            ? with_stream_input(json, zor::FileKind::Json,
                                [](std::istream& text) { return zor::application_from_json(text); })
            : with_padded_input(json, zor::InputExtent::Whole,
                                [&](zor::PaddedBytes text) -> zor::Result<zor::Application> {
                                  if (auto kind = expect_input_kind(json, text.bytes(), zor::FileKind::Json); !kind) {
                                    return zor::forward_error(std::move(kind));
                                  }
                                  return zor::application_from_json(text);
                                });
    if (!application) {
      return fail(application.error());
    }
    // The rules first: warnings about an application that is refused anyway
    // would only bury the error.
    if (auto valid = application->validate(); !valid) {
      return fail(valid.error());
    }
    if (auto warned = report_warnings(json, *application, options_.warnings); !warned) {
      return fail(warned.error());
    }
    return report(save_application(options_.output, *application));
  }

 private:
  PackOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_pack_command() { return std::make_unique<PackCommand>(); }

}  // namespace zorpkg
