#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

// The scan stage a non-fatal problem arose in.
enum class Stage : std::uint8_t { config = 0, discover = 1, diff = 2, parse = 3, graph = 4 };

std::string_view stage_name(Stage stage);

// A problem kept in the report instead of failing the scan.
struct Diagnostic {
  Stage stage = Stage::config;
  std::optional<std::string> file;
  std::string message;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// The diagnostic of a file whose name is not UTF-8 (stage discover): outputs spell the name with
// U+FFFD, which opens no file, and this tells the reader. The file itself is not skipped.
Diagnostic file_name_not_utf8(std::string file);

// "[ravlet] {stage}: {message}" or "[ravlet] {stage}: {file}: {message}", without a final line
// break, both texts as the two functions below show them.
std::string format_diagnostic_line(const Diagnostic& diagnostic);
// Those lines, joined by line breaks, as an agent's answer gives them in one text; nothing for none.
std::optional<std::string> format_diagnostic_lines(const std::vector<Diagnostic>& diagnostics);

// A diagnostic's file or message as a terminal shows it: control characters escaped, so a file
// name cannot forge a line or steer the terminal, and bytes that are not UTF-8 as U+FFFD, as the
// file identity spells a name. A message keeps its own line breaks and tabs (a tool's error may
// span lines) but not those of the file name it quotes.
std::string terminal_file_text(std::string_view file);
std::string terminal_message_text(const Diagnostic& diagnostic);

}  // namespace ravlet
