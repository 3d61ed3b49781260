#include "color.hpp"
#include "command.hpp"
#include "error_lines.hpp"
#include "number_option.hpp"
#include "text_table.hpp"
#include "warning_report.hpp"

#include <zor/package/profile.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace zorpkg {
namespace {

struct ProfileOptions {
  std::string package;
  std::string runtime_output;
  std::uint64_t clock_hz = 0;
  std::string report;
  // --strict refuses a package with warnings and a run output longer than
  // the package's outputs; -q silences both warnings.
  WarningOptions warnings;
};

// What a run output longer than the package's outputs says about the run:
// most likely it is a run of another package. The size is the file's, or
// unknown for a stream.
std::string longer_run_output(const std::string& path, std::uint64_t outputs_size) {
  std::error_code error;
  const auto size = path == STANDARD_STREAM ? std::uintmax_t{0} : std::filesystem::file_size(path, error);
  const auto holds = path == STANDARD_STREAM || error ? fmt::format("more than {}", grouped(outputs_size))
                                                       : grouped(size);
  return fmt::format(
      "the run output holds {} bytes; this package's outputs end at byte {}: is it a run of another package?", holds,
      grouped(outputs_size));
}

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
    // A stream is read no further than one byte past where the outputs of
    // the package reach: enough to tell that it is longer.
    std::uint64_t outputs_size = 0;
    for (const auto& output : application->outputs) {
      outputs_size += std::min(zor::binding_size(output), UINT64_MAX - outputs_size);
    }
    const auto read_size = outputs_size + (outputs_size < UINT64_MAX ? 1 : 0);
    std::optional<std::string> longer;
    auto profile = with_input_prefix(options_.runtime_output, read_size, [&](std::span<const std::uint8_t> buffer) {
      if (buffer.size() > outputs_size) {
        longer = longer_run_output(options_.runtime_output, outputs_size);
        buffer = buffer.first(static_cast<std::size_t>(outputs_size));
      }
      return application->profile_report(buffer, options_.clock_hz);
    });
    if (!profile) {
      return zor::forward_error(std::move(profile));
    }
    if (longer && options_.warnings.strict) {
      return std::unexpected(zor::PackageError::invalid(*longer));
    }
    if (longer && !options_.warnings.quiet) {
      const auto warning = labelled_line("zorpkg: ", warning_label(), *longer);
      std::fwrite(warning.data(), 1, warning.size(), stderr);
    }
    return save_profile_report(options_.report, *profile);
  }

  ProfileOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_profile_command() { return std::make_unique<ProfileCommand>(); }

}  // namespace zorpkg
