#pragma once
// A small declarative command-line parser over the declarations of command_spec.h: generated
// help, version and usage errors. The ravlet command tree is declared in command_line.cpp; this
// file knows nothing of it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_spec.h"
#include "util/error.h"

namespace ravlet::cli {

struct ArgValue {
  std::string text;
  std::uint64_t number = 0;  // the count, or the choice's index

  friend bool operator==(const ArgValue&, const ArgValue&) = default;
};

// What the parser matched on one command level; records are read from it by taking each
// value out once.
class Matches {
 public:
  explicit Matches(const CommandSpec& spec);
  Matches(Matches&&) noexcept;
  Matches& operator=(Matches&&) noexcept;
  ~Matches();

  Expected<bool> take_flag(std::string_view id);
  // The one value, the declared default when absent, or nothing.
  Expected<std::optional<ArgValue>> take_value(std::string_view id);
  Expected<std::vector<ArgValue>> take_values(std::string_view id);

  // The matched subcommand, if any; `subcommand()` is valid only when the name is set.
  const std::optional<std::string>& subcommand_name() const { return subcommand_name_; }
  Matches& subcommand() { return *subcommand_; }

 private:
  friend class Parser;
  struct Slot {
    std::size_t occurrences = 0;
    std::vector<ArgValue> values;
    bool taken = false;
  };
  Expected<Slot*> take_slot(std::string_view id, ArgShape expected_shape);

  const CommandSpec* spec_;
  std::vector<Slot> slots_;  // parallel to spec_->args
  std::optional<std::string> subcommand_name_;
  std::unique_ptr<Matches> subcommand_;
};

// How parsing ended when it does not hand back matches: help and version on standard output
// with status 0, usage errors on standard error with status 2.
struct ParseExit {
  bool to_stderr = false;
  std::string text;
  int status = 0;

  friend bool operator==(const ParseExit&, const ParseExit&) = default;
};

// `args[0]` names the program; its file name is shown in usage lines when it is valid UTF-8.
std::variant<Matches, ParseExit> parse_command_line(const CommandSpec& root, std::span<const std::string> args);

// A usage error against `root` itself, for failures found after parsing.
ParseExit usage_error_exit(const CommandSpec& root, std::string_view program, std::string_view message);

// The program name shown in usage lines for `argv0`.
std::string display_program_name(const CommandSpec& root, std::string_view argv0);

}  // namespace ravlet::cli
