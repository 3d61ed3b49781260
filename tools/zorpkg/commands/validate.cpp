#include "command.hpp"
#include "error_lines.hpp"

#include <fmt/format.h>

namespace zorpkg {
namespace {

struct ValidateOptions {
  std::vector<std::string> packages;
};

class ValidateCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Read and check packages; print \"PACKAGE: ok\" or \"PACKAGE: error: ...\" for each.\n"
        "Exits with 0 only when every package is ok");
    command.add_option("PACKAGE", options_.packages, "Package files")->required();
  }

  void check() const override { check_standard_streams(options_.packages, {}); }

  // Every package is read and reported, an error followed by where it lies;
  // only a failure to print stops early.
  int run() override {
    bool all_ok = true;
    for (const auto& package : options_.packages) {
      const auto valid = with_package_view(package, &zor::PackageView::read,
                                           [](const zor::PackageView&) -> CommandResult<void> { return {}; });
      all_ok = all_ok && valid.has_value();
      const auto line = valid ? fmt::format("{}: ok\n", package)
                              : fmt::format("{}: error: {}\n{}", package, valid.error().error.description(),
                                            where_line(valid.error().error));
      if (auto printed = print(line); !printed) {
        return fail(printed.error());
      }
    }
    return all_ok ? EXIT_SUCCESS : EXIT_REJECTED;
  }

 private:
  ValidateOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_validate_command() { return std::make_unique<ValidateCommand>(); }

}  // namespace zorpkg
