#include "command.hpp"
#include "commands/show_package.hpp"

#include <zor/package/json.hpp>

namespace zorpkg {
namespace {

struct DumpOptions {
  std::string package;
  bool hex = false;
};

class DumpCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description("Print a whole package as JSON; one that breaks a package rule is printed, then reported");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    command.add_flag("--hex", options_.hex,
                     "Write addresses and sizes (fields named *address, *size, *offset and entry_point) as hex strings "
                     "such as \"0x4c000\"; pack reads either form");
  }

  int run() override {
    const auto numbers = options_.hex ? zor::JsonNumbers::HexAddresses : zor::JsonNumbers::Decimal;
    return report(show_then_validate(options_.package, [&](const zor::ApplicationView& application) {
      return export_to(std::string(STANDARD_STREAM),
                       [&](zor::ByteSink& sink) { return zor::write_application_json(application, sink, numbers); });
    }));
  }

 private:
  DumpOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_dump_command() { return std::make_unique<DumpCommand>(); }

}  // namespace zorpkg
