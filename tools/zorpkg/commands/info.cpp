#include "command.hpp"
#include "commands/show_package.hpp"
#include "summary.hpp"

namespace zorpkg {
namespace {

struct InfoOptions {
  std::string package;
};

class InfoCommand final : public Command {
public:
  void define(CLI::App &command) override {
    command.description("Print a short summary of a package; one that breaks a "
                        "package rule is shown, then reported");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
  }

  int run() override {
    return report(show_then_validate(
        options_.package, [](const zor::ApplicationView &application) {
          return print(application_summary(application));
        }));
  }

private:
  InfoOptions options_;
};

} // namespace

std::unique_ptr<Command> make_info_command() {
  return std::make_unique<InfoCommand>();
}

} // namespace zorpkg
