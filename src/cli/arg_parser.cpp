/*
 * Parses command-line words against a declarative CommandSpec and produces either a Matches or a
 * ParseExit carrying text and an exit status. Parser walks the words once per command level. Long
 * options, short flag clusters, positionals and the "--" separator each record an occurrence and
 * any converted value in a Matches slot that runs parallel to the spec's args. A subcommand name
 * hands the remaining words to a recursive parse, whose Matches is nested under the parent's.
 * Help, version and every usage error end the walk at once. After parsing, callers read each
 * argument exactly once by id through the take_ methods, which check the argument's shape and
 * convert a declared default when no value was given.
 */
#include "cli/arg_parser.h"

#include <fmt/core.h>

#include <algorithm>
#include <cassert>
#include <limits>

#include "cli/help_text.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet::cli {
namespace {

// A lone "-" is not an option, so it reaches the positional handling.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Rejects any word that is not all decimal digits after an optional '+', including an empty word.
// The check keeps value*10+digit within 64 bits: for "18446744073709551616", the prefix
// 1844674407370955161 with digit 6 exceeds (max-6)/10 = 1844674407370955160 and is rejected, while
// the final digit 5 is accepted.
std::optional<std::string> count_rejection(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return "expected decimal digits";
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return "expected decimal digits";
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return "number too large for a 64-bit count";
    value = value * 10 + digit;
  }
  return std::nullopt;
}

// Assumes count_rejection accepted the word; it does no checking of its own.
std::uint64_t count_value(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : word) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// The first choice whose name or hidden alias equals the word wins, and its index becomes the
// value's number.
std::optional<std::size_t> choice_index(const ArgSpec& arg, std::string_view word) {
  for (std::size_t i = 0; i < arg.choices.size(); ++i) {
    const Choice& choice = arg.choices[i];
    if (choice.name == word) return i;
    if (std::find(choice.hidden_aliases.begin(), choice.hidden_aliases.end(), word) != choice.hidden_aliases.end()) {
      return i;
    }
  }
  return std::nullopt;
}

// Converts a word by the argument's value kind; the error is the usage message.
Expected<ArgValue> convert_value(const ArgSpec& arg, std::string_view word) {
  // Path values skip the UTF-8 check and are respelled for the platform.
  if (arg.value_kind == ValueKind::path) return ArgValue{platform_path_spelling(word), 0};
  if (!is_valid_utf8(word)) {
    return Error::format("invalid value '{}' for '{}': not valid UTF-8", decode_utf8_lossy(word), arg_display(arg));
  }
  switch (arg.value_kind) {
    case ValueKind::path:
    case ValueKind::text:
      return ArgValue{std::string(word), 0};
    case ValueKind::count:
      if (std::optional<std::string> why = count_rejection(word)) {
        return Error::format("invalid value '{}' for '{}': {}", word, arg_display(arg), *why);
      }
      return ArgValue{std::string(word), count_value(word)};
    case ValueKind::choice:
      if (std::optional<std::size_t> index = choice_index(arg, word)) {
        // The stored text is the choice's canonical name even when an alias was typed.
        return ArgValue{std::string(arg.choices[*index].name), *index};
      }
      return Error::format("invalid value '{}' for '{}'\n  {}", word, arg_display(arg), possible_values_text(arg));
  }
  return Error("unreachable value kind");
}

}  // namespace

// ---- Matches ---------------------------------------------------------------------------

Matches::Matches(const CommandSpec& spec) : spec_(&spec), slots_(spec.args.size()) {}
Matches::Matches(Matches&&) noexcept = default;
Matches& Matches::operator=(Matches&&) noexcept = default;
Matches::~Matches() = default;

// Looks the id up linearly. A flag read must target a flag, while a value read accepts any
// non-flag shape. A second read of the same id is an error, so each argument is consumed exactly
// once.
Expected<Matches::Slot*> Matches::take_slot(std::string_view id, ArgShape expected_shape) {
  for (std::size_t i = 0; i < spec_->args.size(); ++i) {
    const ArgSpec& arg = spec_->args[i];
    if (arg.id != id) continue;
    bool shape_fits = expected_shape == ArgShape::flag ? arg.shape == ArgShape::flag : arg.shape != ArgShape::flag;
    if (!shape_fits) return Error::format("argument `{}` of `{}` is read with the wrong shape", id, spec_->name);
    if (slots_[i].taken) return Error::format("argument `{}` of `{}` was already read", id, spec_->name);
    slots_[i].taken = true;
    return &slots_[i];
  }
  return Error::format("argument `{}` is not declared on `{}`", id, spec_->name);
}

Expected<bool> Matches::take_flag(std::string_view id) {
  Expected<Slot*> slot = take_slot(id, ArgShape::flag);
  if (!slot) return std::move(slot).error();
  // True when the flag occurred at least once.
  return (*slot)->occurrences > 0;
}

Expected<std::optional<ArgValue>> Matches::take_value(std::string_view id) {
  Expected<Slot*> slot = take_slot(id, ArgShape::option);
  if (!slot) return std::move(slot).error();
  Slot& taken = **slot;
  // Only the first stored value is returned.
  if (!taken.values.empty()) return std::optional<ArgValue>(std::move(taken.values.front()));
  // The argument's index comes from the slot's offset, because slots_ runs parallel to
  // spec_->args.
  const ArgSpec& arg = spec_->args[static_cast<std::size_t>(&taken - slots_.data())];
  if (arg.default_value.empty()) return std::optional<ArgValue>();
  // The default is converted like a typed word, so an invalid default only shows up as an error
  // here, at read time.
  Expected<ArgValue> fallback = convert_value(arg, arg.default_value);
  if (!fallback) return std::move(fallback).error();
  return std::optional<ArgValue>(std::move(*fallback));
}

Expected<std::vector<ArgValue>> Matches::take_values(std::string_view id) {
  Expected<Slot*> slot = take_slot(id, ArgShape::option);
  if (!slot) return std::move(slot).error();
  // The values are moved out; the slot is already marked taken, so the emptied vector is never
  // read again.
  return std::move((*slot)->values);
}

// ---- Parser ----------------------------------------------------------------------------

class Parser {
 public:
  // Parses `words` as the arguments of `spec`; `path` names the command in usage lines.
  std::variant<Matches, ParseExit> parse(const CommandSpec& spec, const std::string& path,
                                         std::span<const std::string> words) {
    Level level{spec, path, Matches(spec)};
    // Once "--" is seen, every later word is positional, even one that begins with a dash.
    bool after_separator = false;
    // This records whether any word has been consumed, which lets args_exclude_subcommands forbid
    // a subcommand after arguments.
    bool recognised_any = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string_view word = words[i];
      if (!after_separator) {
        if (word == "--") {
          after_separator = true;
          recognised_any = true;
          continue;
        }
        // long_option may advance i past a value it consumes from the next word.
        if (word.starts_with("--")) {
          if (std::optional<ParseExit> exit = long_option(level, words, i)) return std::move(*exit);
          recognised_any = true;
          continue;
        }
        if (looks_like_option(word)) {
          if (std::optional<ParseExit> exit = short_options(level, word)) return std::move(*exit);
          recognised_any = true;
          continue;
        }
        // "help" and subcommand names are only recognised while a subcommand is allowed; otherwise
        // the word falls through to the positional handling.
        if (may_take_subcommand(spec, recognised_any)) {
          if (word == "help") return help_command(spec, path, words.subspan(i + 1));
          if (const CommandSpec* sub = find_subcommand(spec, word)) {
            // The child parses every remaining word, so options after a subcommand name belong to
            // the subcommand and the parent's loop ends here.
            auto nested = parse(*sub, fmt::format("{} {}", path, sub->name), words.subspan(i + 1));
            if (auto* exit = std::get_if<ParseExit>(&nested)) return std::move(*exit);
            level.matches.subcommand_name_ = std::string(sub->name);
            level.matches.subcommand_ = std::make_unique<Matches>(std::get<Matches>(std::move(nested)));
            return std::move(level.matches);
          }
        }
      }
      // This tells positional whether an unmatched word should be reported as an unrecognised
      // subcommand.
      bool subcommand_possible = !after_separator && may_take_subcommand(spec, recognised_any);
      if (std::optional<ParseExit> exit = positional(level, word, after_separator, subcommand_possible)) {
        return std::move(*exit);
      }
      recognised_any = true;
    }
    if (spec.subcommand_required) {
      // With no words at all, the short help goes to standard error with status 2; if words were
      // given but none named a subcommand, a usage error is reported instead.
      if (words.empty()) return ParseExit{true, render_help(spec, path, false), 2};
      return usage_error(level, fmt::format("'{}' requires a subcommand but one was not provided", path));
    }
    return std::move(level.matches);
  }

 private:
  struct Level {
    const CommandSpec& spec;
    const std::string& path;
    Matches matches;
  };

  static bool may_take_subcommand(const CommandSpec& spec, bool recognised_any) {
    // Subcommands are refused once any argument has been seen, but only when the spec sets
    // args_exclude_subcommands.
    return !spec.subcommands.empty() && !(spec.args_exclude_subcommands && recognised_any);
  }

  static const CommandSpec* find_subcommand(const CommandSpec& spec, std::string_view name) {
    for (const CommandSpec& sub : spec.subcommands) {
      if (sub.name == name) return &sub;
    }
    return nullptr;
  }

  ParseExit usage_error(const Level& level, std::string_view message) const {
    return ParseExit{true, render_usage_error(level.spec, level.path, message), 2};
  }

  ParseExit help_exit(const Level& level, bool long_form) const {
    return ParseExit{false, render_help(level.spec, level.path, long_form), 0};
  }

  // The generated `help` subcommand: the words after it name a nested subcommand.
  std::variant<Matches, ParseExit> help_command(const CommandSpec& spec, const std::string& path,
                                                std::span<const std::string> words) {
    const CommandSpec* target = &spec;
    std::string target_path = path;
    for (const std::string& word : words) {
      // An option-looking word is never taken as a subcommand name; it fails as an unexpected
      // argument.
      const CommandSpec* sub = looks_like_option(word) ? nullptr : find_subcommand(*target, word);
      if (sub == nullptr) {
        // The error is rendered against a throwaway spec named help, with the usage line "PATH
        // help [COMMAND]...".
        const CommandSpec help_spec{.name = "help"};
        std::string message = looks_like_option(word) ? fmt::format("unexpected argument '{}' found", decode_utf8_lossy(word))
                                                      : fmt::format("unrecognized subcommand '{}'", decode_utf8_lossy(word));
        std::string help_usage = fmt::format("{} help [COMMAND]...", path);
        return ParseExit{true, render_usage_error(help_spec, help_usage, message), 2};
      }
      target = sub;
      target_path = fmt::format("{} {}", target_path, sub->name);
    }
    // With no words after "help", this is the long help of the current command.
    return ParseExit{false, render_help(*target, target_path, true), 0};
  }

  static std::optional<std::size_t> find_long(const CommandSpec& spec, std::string_view name) {
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
      const ArgSpec& arg = spec.args[i];
      // Arguments without a long name cannot match, even an empty name.
      if (arg.long_name.empty()) continue;
      if (arg.long_name == name) return i;
      const auto& aliases = arg.hidden_long_aliases;
      if (std::find(aliases.begin(), aliases.end(), name) != aliases.end()) return i;
    }
    return std::nullopt;
  }

  // Checks a new occurrence of argument `index` against repetition and conflicts.
  std::optional<ParseExit> admit(Level& level, std::size_t index) const {
    const ArgSpec& arg = level.spec.args[index];
    auto& slots = level.matches.slots_;
    // A repeat of a non-repeatable argument is reported before any conflict.
    if (slots[index].occurrences > 0 && !arg.repeatable) {
      return usage_error(level, fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
    }
    // Conflicts are checked in both directions against every argument already present. If A lists
    // B, then "--a --b" and "--b --a" both fail, and the error names the later one first.
    for (std::size_t other = 0; other < slots.size(); ++other) {
      if (other == index || slots[other].occurrences == 0) continue;
      const ArgSpec& present = level.spec.args[other];
      auto names = [](const ArgSpec& a, const ArgSpec& b) {
        return std::find(a.conflicts_with.begin(), a.conflicts_with.end(), b.id) != a.conflicts_with.end();
      };
      if (names(arg, present) || names(present, arg)) {
        return usage_error(
            level, fmt::format("the argument '{}' cannot be used with '{}'", arg_display(arg), arg_display(present)));
      }
    }
    return std::nullopt;
  }

  std::optional<ParseExit> store(Level& level, std::size_t index, std::optional<std::string_view> word) {
    Matches::Slot& slot = level.matches.slots_[index];
    // The occurrence is counted before conversion; a failed conversion ends the parse anyway.
    slot.occurrences += 1;
    if (!word) return std::nullopt;
    Expected<ArgValue> value = convert_value(level.spec.args[index], *word);
    if (!value) return usage_error(level, value.error().message());
    slot.values.push_back(std::move(*value));
    return std::nullopt;
  }

  std::optional<ParseExit> long_option(Level& level, std::span<const std::string> words, std::size_t& i) {
    // The word is split at its first '=', so "--out=a=b" gives the name out with the value "a=b",
    // and "--out=" gives an empty value.
    std::string_view word = std::string_view(words[i]).substr(2);
    std::optional<std::string_view> inline_value;
    if (std::size_t equals = word.find('='); equals != std::string_view::npos) {
      inline_value = word.substr(equals + 1);
      word = word.substr(0, equals);
    }
    auto reject_inline = [&](std::string_view display) -> std::optional<ParseExit> {
      return usage_error(level, fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                            decode_utf8_lossy(*inline_value), display));
    };
    // The built-in help, and version when the spec has one, are checked before the declared
    // arguments and so take precedence over them.
    if (word == "help") return inline_value ? reject_inline("--help") : help_exit(level, true);
    if (word == "version" && !level.spec.version.empty()) {
      return inline_value ? reject_inline("--version") : version_exit(level.spec);
    }
    std::optional<std::size_t> index = find_long(level.spec, word);
    if (!index) return usage_error(level, fmt::format("unexpected argument '--{}' found", decode_utf8_lossy(word)));
    const ArgSpec& arg = level.spec.args[*index];
    // Repetition and conflicts are checked before any value is consumed.
    if (std::optional<ParseExit> exit = admit(level, *index)) return exit;

    switch (arg.shape) {
      case ArgShape::flag:
        if (inline_value) return reject_inline(arg_display(arg));
        return store(level, *index, std::nullopt);
      case ArgShape::option:
        if (inline_value) return store(level, *index, inline_value);
        // The next word becomes the value unless it looks like an option: "-" is accepted, but
        // "-5" is not.
        if (i + 1 < words.size() && !looks_like_option(words[i + 1])) return store(level, *index, words[++i]);
        return usage_error(level, fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
      case ArgShape::optional_value:
        if (inline_value) return store(level, *index, inline_value);
        if (i + 1 < words.size() && !looks_like_option(words[i + 1])) return store(level, *index, words[++i]);
        // Without a value, the argument's declared missing_value is stored.
        return store(level, *index, arg.missing_value);
      case ArgShape::positional:
      case ArgShape::trailing:
        break;
    }
    assert(false && "long names belong to options");
    return std::nullopt;
  }

  // "-h", "-V", and clusters of single-letter flags such as "-yh".
  std::optional<ParseExit> short_options(Level& level, std::string_view word) {
    // Letters are handled left to right; in "-yh" the y flag is stored and then help ends the
    // parse.
    for (std::size_t position = 1; position < word.size(); ++position) {
      const char letter = word[position];
      if (letter == 'h') return help_exit(level, false);
      if (letter == 'V' && !level.spec.version.empty()) return version_exit(level.spec);
      std::optional<std::size_t> index;
      for (std::size_t a = 0; a < level.spec.args.size(); ++a) {
        // The last declared argument with that letter wins, and a NUL byte never matches, even
        // against an argument whose short name is zero.
        if (level.spec.args[a].short_name == letter && letter != 0) index = a;
      }
      if (!index) {
        // Show a whole character, not the first byte of a multi-byte one.
        const std::size_t length = std::max<std::size_t>(1, decode_utf8_character(word, position).length);
        std::string shown = decode_utf8_lossy(word.substr(position, length));
        return usage_error(level, fmt::format("unexpected argument '-{}' found", shown));
      }
      assert(level.spec.args[*index].shape == ArgShape::flag && "short forms are declared for flags only");
      if (std::optional<ParseExit> exit = admit(level, *index)) return exit;
      if (std::optional<ParseExit> exit = store(level, *index, std::nullopt)) return exit;
    }
    return std::nullopt;
  }

  std::optional<ParseExit> positional(Level& level, std::string_view word, bool after_separator,
                                      bool subcommand_possible) {
    const auto& args = level.spec.args;
    auto& slots = level.matches.slots_;
    for (std::size_t a = 0; a < args.size(); ++a) {
      // After "--", words go to the trailing argument, which can take any number of them. Before
      // it, each positional takes one word, in declaration order.
      bool fits = after_separator && args[a].shape == ArgShape::trailing;
      bool free_positional = args[a].shape == ArgShape::positional && slots[a].occurrences == 0;
      // After "--", a declared trailing argument takes every word, so positionals are not filled
      // there.
      if (fits || (free_positional && !(after_separator && has_trailing(level.spec)))) {
        return store(level, a, word);
      }
    }
    // When no positional is declared and a subcommand is allowed, an unmatched word is reported as
    // a mistyped subcommand.
    if (subcommand_possible && !has_positional(level.spec)) {
      return usage_error(level, fmt::format("unrecognized subcommand '{}'", decode_utf8_lossy(word)));
    }
    return usage_error(level, fmt::format("unexpected argument '{}' found", decode_utf8_lossy(word)));
  }

  static bool has_trailing(const CommandSpec& spec) {
    return std::any_of(spec.args.begin(), spec.args.end(),
                       [](const ArgSpec& a) { return a.shape == ArgShape::trailing; });
  }
  static bool has_positional(const CommandSpec& spec) {
    return std::any_of(spec.args.begin(), spec.args.end(),
                       [](const ArgSpec& a) { return a.shape == ArgShape::positional; });
  }

  ParseExit version_exit(const CommandSpec& spec) const {
    return ParseExit{false, fmt::format("{} {}\n", spec.name, spec.version), 0};
  }
};

std::string display_program_name(const CommandSpec& root, std::string_view argv0) {
  std::string_view file_name = last_path_piece(argv0);
  // The spec's name is used when argv0 has no final component or that component is not valid
  // UTF-8.
  if (file_name.empty() || !is_valid_utf8(file_name)) return std::string(root.name);
  return std::string(file_name);
}

std::variant<Matches, ParseExit> parse_command_line(const CommandSpec& root, std::span<const std::string> args) {
  // Empty args means there is no argv0 and there are no words; the root's name is shown instead.
  std::string program = args.empty() ? std::string(root.name) : display_program_name(root, args.front());
  Parser parser;
  return parser.parse(root, program, args.empty() ? args : args.subspan(1));
}

ParseExit usage_error_exit(const CommandSpec& root, std::string_view program, std::string_view message) {
  return ParseExit{true, render_usage_error(root, program, message), 2};
}

}  // namespace ravlet::cli
