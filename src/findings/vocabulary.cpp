/*
 * Turns ActionLevel, Stage and Language values into their names by indexing fixed name tables with
 * each enumerator's integer value, and reads an action level back by comparing names. Diagnostics
 * are rendered for a terminal as "[ravlet] stage: file: message", with the file part only when a
 * file is present. The file name is lossily decoded and escaped, and that same shown form replaces
 * the raw name wherever it appears in the message. Several diagnostics are joined by line feeds.
 */
#include <utility>

#include <fmt/core.h>

#include "findings/action_level.h"
#include "findings/diagnostic.h"
#include "findings/language.h"
#include "findings/smell_kind.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Each table is indexed by static_cast<int> of its enumerator, so the order of names must follow
// the enumeration's declaration order.
constexpr std::string_view kActionLevelNames[] = {"must_fix", "warning", "advisory", "info"};

constexpr std::string_view kStageNames[] = {"config", "discover", "diff", "parse", "graph"};
constexpr std::string_view kLanguageNames[] = {"Python", "JavaScript", "TypeScript", "Rust"};

constexpr std::string_view kFileNameNotUtf8 = "file name is not valid UTF-8; reported with U+FFFD in place of its invalid bytes";

}  // namespace

std::string_view action_level_name(ActionLevel level) { return kActionLevelNames[static_cast<int>(level)]; }

// Each level's name is compared exactly and case-sensitively, so "Warning" or an unknown text
// gives nullopt.
std::optional<ActionLevel> action_level_from_name(std::string_view name) {
  for (ActionLevel level : kAllActionLevels) {
    if (action_level_name(level) == name) return level;
  }
  return std::nullopt;
}

std::string_view language_display_name(Language language) { return kLanguageNames[static_cast<int>(language)]; }

std::string_view stage_name(Stage stage) { return kStageNames[static_cast<int>(stage)]; }

Diagnostic file_name_not_utf8(std::string file) {
  return Diagnostic{Stage::discover, std::move(file), std::string(kFileNameNotUtf8)};
}

std::string terminal_file_text(std::string_view file) { return escape_control_characters(decode_utf8_lossy(file)); }

std::string terminal_message_text(const Diagnostic& diagnostic) {
  std::string message = diagnostic.message;
  // An absent or empty name is skipped, since searching for an empty string would match at every
  // position.
  if (diagnostic.file && !diagnostic.file->empty()) {
    const std::string& file = *diagnostic.file;
    std::string shown = terminal_file_text(file);
    if (shown != file) {
      // Each search resumes after the inserted text, so a shown form that still contains the raw
      // name is not matched again.
      for (std::size_t at = message.find(file); at != std::string::npos; at = message.find(file, at + shown.size())) {
        message.replace(at, file.size(), shown);
      }
    }
  }
  return escape_control_characters(decode_utf8_lossy(message), ControlEscapes::keep_line_layout);
}

std::string format_diagnostic_line(const Diagnostic& diagnostic) {
  std::string message = terminal_message_text(diagnostic);
  if (diagnostic.file) {
    return fmt::format("[ravlet] {}: {}: {}", stage_name(diagnostic.stage), terminal_file_text(*diagnostic.file),
                       message);
  }
  return fmt::format("[ravlet] {}: {}", stage_name(diagnostic.stage), message);
}

// No diagnostics gives nullopt rather than an empty string; line feeds separate the lines and do
// not end the last one.
std::optional<std::string> format_diagnostic_lines(const std::vector<Diagnostic>& diagnostics) {
  if (diagnostics.empty()) return std::nullopt;
  std::string lines;
  for (const Diagnostic& diagnostic : diagnostics) {
    if (!lines.empty()) lines += '\n';
    lines += format_diagnostic_line(diagnostic);
  }
  return lines;
}

}  // namespace ravlet
