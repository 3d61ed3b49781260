/*
 * Prints the help of the whole tool or of one command, with the same text --help gives. define
 * records the parent app as root_, which check and run both need, so define must come first. check
 * rejects an unknown COMMAND before run starts, and run formats the chosen app's help with that
 * app's own formatter.
 */
#include "command.hpp"

#include <cstdio>

namespace zorpkg {
namespace {

struct HelpOptions {
  std::string command;
};

class HelpCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description("Print the help of zorpkg, or of one command");
    command.add_option("COMMAND", options_.command, "The command to explain");
    root_ = command.get_parent();
  }

  void check() const override {
    if (!options_.command.empty() && find_command() == nullptr) {
      throw CLI::ValidationError(unknown_command(options_.command));
    }
  }

  // The same text as --help gives.
  int run() override {
    const CLI::App* shown = options_.command.empty() ? root_ : find_command();
    // A command's help is titled with both names, such as "zorpkg dump", where the root name is
    // zorpkg.
    const auto name = shown == root_ ? root_->get_name() : root_->get_name() + " " + shown->get_name();
    return report(print(shown->get_formatter()->make_help(shown, name, CLI::AppFormatMode::Normal)));
  }

 private:
  [[nodiscard]] const CLI::App* find_command() const {
    const auto found =
        root_->get_subcommands([&](const CLI::App* command) { return command->check_name(options_.command); });
    // The first subcommand whose check_name accepts the name wins; null means no command is called
    // that.
    return found.empty() ? nullptr : found.front();
  }

  HelpOptions options_;
  const CLI::App* root_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_help_command() { return std::make_unique<HelpCommand>(); }

}  // namespace zorpkg
