#include "command.hpp"
#include "commands/show_package.hpp"
#include "package_info.hpp"
#include "terminal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

namespace zorpkg {
namespace {

struct InfoOptions {
  std::vector<std::string> packages;
  // The sections named on the command line; none named shows them all.
  InfoSections named{.header = false,
                     .tiles = false,
                     .bindings = false,
                     .host = false,
                     .entry_points = false,
                     .config = false,
                     .profile = false,
                     .debug = false};
  bool json = false;
};

class InfoCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Show what a package holds: header, tiles, bindings, host exchange, entry points, device configuration writes, "
        "profile plans and debug entries (all, or the sections named). A package that breaks a package rule is shown, "
        "then reported");
    command.add_option("PACKAGE", options_.packages, "Package files")->required();
    auto& named = options_.named;
    for (const auto& [flag, section, help] : std::array{
             std::tuple{"--header", &named.header, "Compiler version, schema version, target, memory window"},
             std::tuple{"--tiles", &named.tiles, "Each tile's addresses, segments, bytes and address range"},
             std::tuple{"--bindings", &named.bindings, "Inputs, outputs and weights: dtype, shape, slices, bytes"},
             std::tuple{"--host", &named.host, "Host exchange: startup values, pages, attach order, calls"},
             std::tuple{"--entry-points", &named.entry_points, "Entry points"},
             std::tuple{"--config", &named.config, "Device configuration writes"},
             std::tuple{"--profile", &named.profile, "Profile plans: steps per tile"},
             std::tuple{"--debug", &named.debug, "Debug symbols and regions"}}) {
      command.add_flag(flag, *section, help);
    }
    command.add_flag(
        "--json", options_.json,
        "Print JSON: one object per package with the sections as keys (an array of them for several packages)");
  }

  void check() const override { check_standard_streams(options_.packages, {}); }

  // Every package is shown in turn; one that cannot be read or breaks a rule
  // is reported, and the others are still shown.
  int run() override {
    const auto& named = options_.named;
    const bool all = !(named.header || named.tiles || named.bindings || named.host || named.entry_points ||
                       named.config || named.profile || named.debug);
    const InfoSections sections = all ? InfoSections{} : named;
    return options_.json ? show_json(sections) : show_text(sections);
  }

 private:
  int show_text(const InfoSections& sections) const {
    int status = EXIT_SUCCESS;
    const bool several = options_.packages.size() > 1;
    for (std::size_t index = 0; index < options_.packages.size(); ++index) {
      const auto& package = options_.packages[index];
      auto shown = show_then_validate(package, [&](const zor::ApplicationView& application) {
        const auto heading =
            several ? fmt::format("{}File: {}\n", index == 0 ? "" : "\n", printable(input_name(package))) : "";
        return print(heading + package_info_text(application, sections));
      });
      status = std::max(status, report(shown));
    }
    return status;
  }

  // One package is one object; several are an array of them, without those
  // that cannot be read.
  int show_json(const InfoSections& sections) const {
    const auto stdout_name = std::string(STANDARD_STREAM);
    const auto write_one = [&](const std::string& package, const zor::ApplicationView& application,
                               zor::JsonWriter& json) {
      write_package_info_json(application, sections, input_name(package), json);
    };
    if (options_.packages.size() == 1) {
      const auto& package = options_.packages.front();
      return report(show_then_validate(package, [&](const zor::ApplicationView& application) {
        return export_to(stdout_name, [&](zor::ByteSink& sink) {
          zor::JsonWriter json(sink);
          write_one(package, application, json);
          return json.finish();
        });
      }));
    }
    int status = EXIT_SUCCESS;
    auto written = export_to(stdout_name, [&](zor::ByteSink& sink) {
      zor::JsonWriter json(sink);
      json.begin_array();
      for (const auto& package : options_.packages) {
        status = std::max(status, report(show_then_validate(package, [&](const zor::ApplicationView& application) {
                            write_one(package, application, json);
                            return zor::Result<void>();
                          })));
      }
      json.end_array();
      return json.finish();
    });
    return std::max(status, report(written));
  }

  InfoOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_info_command() { return std::make_unique<InfoCommand>(); }

}  // namespace zorpkg
