// The commands of zorpkg. To add one, write commands/NAME.cpp defining
// make_NAME_command(), declare it here, list it below and add the file to
// tools/zorpkg/CMakeLists.txt.
#include "command.hpp"

#include <array>

namespace zorpkg {

// Each factory is declared here so the table below can name it without a header per command.
std::unique_ptr<Command> make_info_command();
std::unique_ptr<Command> make_validate_command();
std::unique_ptr<Command> make_dump_command();
std::unique_ptr<Command> make_pack_command();
std::unique_ptr<Command> make_schema_command();
std::unique_ptr<Command> make_tile_image_command();
std::unique_ptr<Command> make_extract_command();
std::unique_ptr<Command> make_hexdump_command();
std::unique_ptr<Command> make_symbolize_command();
std::unique_ptr<Command> make_map_command();
std::unique_ptr<Command> make_diff_command();
std::unique_ptr<Command> make_profile_command();
std::unique_ptr<Command> make_profile_show_command();
std::unique_ptr<Command> make_profile_diff_command();
std::unique_ptr<Command> make_help_command();

// The array is a function-local static constexpr, so the span returned points at storage that
// lives for the whole program, and no command object exists until a caller invokes its factory.
std::span<const CommandEntry> all_commands() {
  // The span keeps this order, so anything that lists the commands by walking it follows this
  // order; each first field is the name the span offers for that factory.
  static constexpr std::array entries{
      CommandEntry{"info", make_info_command},
      CommandEntry{"validate", make_validate_command},
      CommandEntry{"dump", make_dump_command},
      CommandEntry{"pack", make_pack_command},
      CommandEntry{"schema", make_schema_command},
      CommandEntry{"tile-image", make_tile_image_command},
      CommandEntry{"extract", make_extract_command},
      CommandEntry{"hexdump", make_hexdump_command},
      CommandEntry{"symbolize", make_symbolize_command},
      CommandEntry{"map", make_map_command},
      CommandEntry{"diff", make_diff_command},
      CommandEntry{"profile", make_profile_command},
      CommandEntry{"profile-show", make_profile_show_command},
      CommandEntry{"profile-diff", make_profile_diff_command},
      CommandEntry{"help", make_help_command},
  };
  return entries;
}

}  // namespace zorpkg
