#include <fmt/core.h>

#include "findings/action_level.h"
#include "findings/diagnostic.h"
#include "findings/language.h"
#include "findings/smell_kind.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kActionLevelNames[] = {"must_fix", "warning", "advisory", "info"};

constexpr std::string_view kStageNames[] = {"config", "discover", "diff", "parse", "graph"};
constexpr std::string_view kLanguageNames[] = {"Python", "JavaScript", "TypeScript", "Rust"};

}  // namespace

std::string_view action_level_name(ActionLevel level) { return kActionLevelNames[static_cast<int>(level)]; }

std::optional<ActionLevel> action_level_from_name(std::string_view name) {
  for (ActionLevel level : kAllActionLevels) {
    if (action_level_name(level) == name) return level;
  }
  return std::nullopt;
}

std::string_view language_display_name(Language language) { return kLanguageNames[static_cast<int>(language)]; }

std::string_view stage_name(Stage stage) { return kStageNames[static_cast<int>(stage)]; }

std::string terminal_file_text(std::string_view file) { return escape_control_characters(file); }

std::string terminal_message_text(const Diagnostic& diagnostic) {
  std::string message = diagnostic.message;
  if (diagnostic.file && !diagnostic.file->empty()) {
    const std::string& file = *diagnostic.file;
    std::string escaped = escape_control_characters(file);
    if (escaped != file) {
      for (std::size_t at = message.find(file); at != std::string::npos; at = message.find(file, at + escaped.size())) {
        message.replace(at, file.size(), escaped);
      }
    }
  }
  return escape_control_characters(message, ControlEscapes::keep_line_layout);
}

std::string format_diagnostic_line(const Diagnostic& diagnostic) {
  std::string message = terminal_message_text(diagnostic);
  if (diagnostic.file) {
    return fmt::format("[ravlet] {}: {}: {}", stage_name(diagnostic.stage), terminal_file_text(*diagnostic.file),
                       message);
  }
  return fmt::format("[ravlet] {}: {}", stage_name(diagnostic.stage), message);
}

}  // namespace ravlet
