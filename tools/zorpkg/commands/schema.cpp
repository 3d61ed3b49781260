/*
 * Prints the JSON Schema text returned by application_json_schema, or writes it to the file given
 * with -o, and passes the result to report for the exit status.
 */
#include "command.hpp"

#include <zor/package/json.hpp>

#include <string>

namespace zorpkg {
namespace {

class SchemaCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Print the JSON Schema of the package JSON that dump writes and pack reads: every field with its type, "
        "range, default and meaning, for editors and validators. The package installs it beside the manual page.");
    command.add_option("-o,--output", output_, "File to write instead of standard output")->type_name("FILE");
  }

  int run() override {
    const auto schema = zor::application_json_schema();
    // An empty output_ means -o was not given, so the schema goes to standard output.
    return report(output_.empty() ? print(schema) : save_output(output_, schema));
  }

 private:
  std::string output_;
};

}  // namespace

std::unique_ptr<Command> make_schema_command() { return std::make_unique<SchemaCommand>(); }

}  // namespace zorpkg
