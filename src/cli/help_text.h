#pragma once
// Help screens, usage lines and usage-error texts generated from the declarations.

#include <string>
#include <string_view>

#include "cli/command_spec.h"

namespace ravlet::cli {

// `command_path` is the program name followed by the subcommand names, e.g. "ravlet pilk sniff".
std::string render_help(const CommandSpec& spec, std::string_view command_path, bool long_form);

// One or more usage forms without the "Usage: " prefix; further forms on continuation lines.
std::string render_usage(const CommandSpec& spec, std::string_view command_path);

// "error: {message}", the usage, and the hint to ask for help.
std::string render_usage_error(const CommandSpec& spec, std::string_view command_path, std::string_view message);

// How an argument is named in messages: "--max <MAX>", "--json", "[PATH]".
std::string arg_display(const ArgSpec& arg);

// "[possible values: a, b]" for an argument with choices; aliases are never listed.
std::string possible_values_text(const ArgSpec& arg);

}  // namespace ravlet::cli
