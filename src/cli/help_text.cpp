/*
 * Renders help screens, usage lines and usage errors from a CommandSpec alone. render_help lays
 * out the description, the usage line, the subcommands with an added help entry, then arguments
 * and options, appending -h/--help and, when a version is set, -V/--version. The short form keeps
 * each row on one line with labels padded to the widest; the long form gives each row its own
 * block with text indented ten spaces. render_usage serves both help and render_usage_error, so
 * the two always show the same usage line.
 */
#include "cli/help_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

namespace ravlet::cli {
namespace {

constexpr std::string_view kUsagePrefix = "Usage: ";
constexpr std::string_view kLongHelpIndent = "          ";
constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view kVersionHelp = "Print version";

bool is_option(const ArgSpec& arg) {
  return arg.shape == ArgShape::flag || arg.shape == ArgShape::option || arg.shape == ArgShape::optional_value;
}

bool has_own_options(const CommandSpec& spec) { return std::any_of(spec.args.begin(), spec.args.end(), is_option); }

// Left column of an option row, aligned so that long names line up under "-h, --help".
std::string option_label(const ArgSpec& arg) {
  // Four spaces stand in for a short name such as "-y, ", so "--json" lines up with "--yes" and
  // "--help".
  std::string label = arg.short_name != 0 ? fmt::format("-{}, ", arg.short_name) : std::string("    ");
  return label + arg_display(arg);
}

struct Row {
  std::string label;
  std::string help;
  std::vector<std::string> extras;  // "[default: x]", "[possible values: ...]"
};

std::vector<std::string> arg_extras(const ArgSpec& arg) {
  std::vector<std::string> extras;
  if (!arg.default_value.empty()) extras.push_back(fmt::format("[default: {}]", arg.default_value));
  if (!arg.choices.empty()) extras.push_back(possible_values_text(arg));
  return extras;
}

std::string render_short_rows(const std::vector<Row>& rows) {
  std::size_t width = 0;
  // Width is the longest label among these rows only, so Commands, Arguments and Options each
  // align on their own.
  for (const Row& row : rows) width = std::max(width, row.label.size());
  std::string text;
  for (const Row& row : rows) {
    std::string help = row.help;
    // Extras follow the help after one space, or stand alone when there is no help.
    for (const std::string& extra : row.extras) help += (help.empty() ? "" : " ") + extra;
    // A row with neither help nor extras prints its label alone, with no trailing padding.
    if (help.empty()) {
      text += fmt::format("  {}\n", row.label);
    } else {
      text += fmt::format("  {:<{}}  {}\n", row.label, width, help);
    }
  }
  return text;
}

std::string render_long_rows(const std::vector<Row>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // Rows are parted by one blank line; inside a row, a blank line parts help from extras only
    // when both exist.
    if (i > 0) text += "\n";
    text += fmt::format("  {}\n", row.label);
    if (!row.help.empty()) text += fmt::format("{}{}\n", kLongHelpIndent, row.help);
    if (!row.extras.empty()) {
      if (!row.help.empty()) text += "\n";
      for (const std::string& extra : row.extras) text += fmt::format("{}{}\n", kLongHelpIndent, extra);
    }
  }
  return text;
}

std::string help_flag_text(const CommandSpec& spec, bool long_form) {
  // Without long_about the two forms show the same text, so neither points to the other.
  if (spec.long_about.empty()) return "Print help";
  return long_form ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')";
}

}  // namespace

std::string arg_display(const ArgSpec& arg) {
  switch (arg.shape) {
    case ArgShape::flag:
      return fmt::format("--{}", arg.long_name);
    case ArgShape::option:
      return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
    case ArgShape::optional_value:
      return fmt::format("--{} [<{}>]", arg.long_name, arg.value_name);
    case ArgShape::positional:
      return fmt::format("[{}]", arg.value_name);
    case ArgShape::trailing:
      return fmt::format("[{}]...", arg.value_name);
  }
  // Reached only for a value outside the enum's listed shapes; the id is shown in its place.
  return std::string(arg.id);
}

std::string possible_values_text(const ArgSpec& arg) {
  std::string names;
  for (const Choice& choice : arg.choices) {
    if (!names.empty()) names += ", ";
    names += choice.name;
  }
  return fmt::format("[possible values: {}]", names);
}

std::string render_usage(const CommandSpec& spec, std::string_view command_path) {
  std::string with_args(command_path);
  if (has_own_options(spec)) with_args += " [OPTIONS]";
  for (const ArgSpec& arg : spec.args) {
    if (arg.shape == ArgShape::positional) with_args += fmt::format(" [{}]", arg.value_name);
    if (arg.shape == ArgShape::trailing) with_args += fmt::format(" [-- <{}>...]", arg.value_name);
  }
  if (spec.subcommands.empty()) return with_args;
  // The subcommand form goes on a second line indented by the width of "Usage: ", e.g. "Usage:
  // ravlet pilk [OPTIONS] [PATH]" then "       ravlet pilk <COMMAND>", because a subcommand cannot
  // follow pilk's arguments.
  if (spec.args_exclude_subcommands) {
    std::string continuation(kUsagePrefix.size(), ' ');
    return fmt::format("{}\n{}{} <COMMAND>", with_args, continuation, command_path);
  }
  // Otherwise a required subcommand is shown in angle brackets and an optional one in square
  // brackets.
  return with_args + (spec.subcommand_required ? " <COMMAND>" : " [COMMAND]");
}

std::string render_help(const CommandSpec& spec, std::string_view command_path, bool long_form) {
  std::string text;
  // The long form prefers long_about and falls back to about when it is empty; the short form
  // always uses about.
  std::string_view description = long_form && !spec.long_about.empty() ? spec.long_about : spec.about;
  if (!description.empty()) text += fmt::format("{}\n\n", description);
  text += fmt::format("{}{}\n", kUsagePrefix, render_usage(spec, command_path));

  if (!spec.subcommands.empty()) {
    std::vector<Row> rows;
    for (const CommandSpec& sub : spec.subcommands) rows.push_back({std::string(sub.name), std::string(sub.about), {}});
    // The help entry is added to every command that has subcommands, though no CommandSpec
    // declares it.
    rows.push_back({"help", std::string(kHelpCommandAbout), {}});
    text += "\nCommands:\n" + render_short_rows(rows);
  }

  std::vector<Row> arguments;
  std::vector<Row> options;
  for (const ArgSpec& arg : spec.args) {
    if (is_option(arg)) {
      options.push_back({option_label(arg), std::string(arg.help), arg_extras(arg)});
    } else {
      arguments.push_back({arg_display(arg), std::string(arg.help), arg_extras(arg)});
    }
  }
  options.push_back({"-h, --help", help_flag_text(spec, long_form), {}});
  if (!spec.version.empty()) options.push_back({"-V, --version", std::string(kVersionHelp), {}});

  // Both renderers receive the same row vectors, so -h and --help list the same rows and differ
  // only in layout.
  auto render_rows = long_form ? render_long_rows : render_short_rows;
  if (!arguments.empty()) text += "\nArguments:\n" + render_rows(arguments);
  text += "\nOptions:\n" + render_rows(options);
  if (!spec.after_help.empty()) text += fmt::format("\n{}\n", spec.after_help);
  return text;
}

// The message comes first, then the usage line and a pointer to --help, each separated by a blank
// line.
std::string render_usage_error(const CommandSpec& spec, std::string_view command_path, std::string_view message) {
  return fmt::format("error: {}\n\n{}{}\n\nFor more information, try '--help'.\n", message, kUsagePrefix,
                     render_usage(spec, command_path));
}

}  // namespace ravlet::cli
