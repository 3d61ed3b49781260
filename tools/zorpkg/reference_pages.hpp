// The manual page and the shell completions of zorpkg, made from the same
// command definitions as --help, so that the three cannot say different
// things. The build writes them with `zorpkg --generate-reference KIND`.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace zorpkg {

// zorpkg(1) in roff (man macros): the tool's description and options, then
// a section per command with its arguments and options, exit statuses and
// environment. `app` is the whole command line as defined, borrowed for the
// call; options in the hidden group ("") are left out.
[[nodiscard]] std::string man_page(const CLI::App& app, std::string_view version);

// A bash completion script defining and registering _zorpkg: commands after
// zorpkg and after `zorpkg help`, each command's options, the values of
// options with a fixed set of choices, and file names elsewhere. It uses
// bash's own compgen only, so it works without the bash-completion helpers.
[[nodiscard]] std::string bash_completion(const CLI::App& app);

// The same for zsh (#compdef zorpkg), with each command's and option's
// description.
[[nodiscard]] std::string zsh_completion(const CLI::App& app);

}  // namespace zorpkg
