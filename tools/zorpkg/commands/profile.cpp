#include "command.hpp"
#include "number_option.hpp"
#include "warning_report.hpp"

#include <zor/package/profile.hpp>

#include <algorithm>
#include <cstdint>

namespace zorpkg {
namespace {

struct ProfileOptions {
  std::string package;
  std::string runtime_output;
  std::uint64_t clock_hz = 0;
  std::string report;
  WarningOptions warnings;
};

class ProfileCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Derive the profile report of a profiled run from its output buffer and write it; the package's warnings "
        "are printed on standard error");
    command.add_option("PACKAGE", options_.package, "Package file of the profiled application")->required();
    command.add_option("--runtime-output", options_.runtime_output, "The run's output buffer")->required();
    add_frequency_option(command, "--clock-hz", options_.clock_hz,
                         "Clock rate of the device: hertz (1330000000 or 1.33e9) or with a unit (1330MHz, 1.33GHz)")
        ->required();
    command.add_option("-o,--output", options_.report, "Profile report file to write")->required();
    add_warning_options(command, options_.warnings);
  }

  void check() const override {
    check_standard_streams({options_.package, options_.runtime_output}, {options_.report});
  }

  int run() override { return report(derive()); }

 private:
  [[nodiscard]] zor::Result<void> derive() const {
    auto application = load_application(options_.package);
    if (!application) {
      return zor::forward_error(std::move(application));
    }
    if (auto warned = report_warnings(options_.package, *application, options_.warnings); !warned) {
      return warned;
    }
    // A stream is read no further than the outputs of the package reach.
    std::uint64_t outputs_size = 0;
    for (const auto& output : application->outputs) {
      outputs_size += std::min(zor::binding_size(output), UINT64_MAX - outputs_size);
    }
    auto profile = with_input_prefix(options_.runtime_output, outputs_size, [&](std::span<const std::uint8_t> buffer) {
      return application->profile_report(buffer, options_.clock_hz);
    });
    if (!profile) {
      return zor::forward_error(std::move(profile));
    }
    return save_profile_report(options_.report, *profile);
  }

  ProfileOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_profile_command() { return std::make_unique<ProfileCommand>(); }

}  // namespace zorpkg
