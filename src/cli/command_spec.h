#pragma once
// The declaration of a command tree: commands nested in commands, each with options, flags and
// positionals. The parser (arg_parser.h) and the help screens (help_text.h) both read it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace ravlet::cli {

enum class ArgShape : std::uint8_t {
  flag,            // --name, no value
  option,          // --name VALUE or --name=VALUE
  optional_value,  // --name [VALUE]; alone it takes `missing_value`
  positional,      // one word
  trailing,        // every word after "--", and only those
};

enum class ValueKind : std::uint8_t {
  path,    // any word, as the operating system delivered it, in the platform's path spelling
  text,    // must be valid UTF-8
  count,   // unsigned 64-bit decimal, optional leading "+"
  choice,  // one of `choices`, exact; the value's number is the choice's index
};

struct Choice {
  std::string_view name{};
  std::vector<std::string_view> hidden_aliases{};
};

struct ArgSpec {
  std::string_view id{};  // the record field it fills
  ArgShape shape = ArgShape::flag;
  std::string_view long_name{};  // without "--"; empty for positionals
  char short_name = 0;           // flags only
  std::vector<std::string_view> hidden_long_aliases{};
  std::string_view value_name{};
  ValueKind value_kind = ValueKind::text;
  std::vector<Choice> choices{};
  std::string_view default_value{};  // used when absent, shown in help
  std::string_view missing_value{};  // optional_value given without a value
  bool repeatable = false;
  std::vector<std::string_view> conflicts_with{};  // ids; checked both ways
  std::string_view help{};
};

struct CommandSpec {
  std::string_view name{};
  std::string_view version{};     // answers -V/--version when set
  std::string_view about{};       // short help
  std::string_view long_about{};  // long help; `about` when empty
  std::string_view after_help{};
  std::vector<ArgSpec> args{};
  std::vector<CommandSpec> subcommands{};
  // With nothing after the command, its help goes to standard error as a usage error.
  bool subcommand_required = false;
  // A subcommand name is recognised only before any argument of this command.
  bool args_exclude_subcommands = false;
};

}  // namespace ravlet::cli
