#include "platform/command_line.h"

#include <fmt/format.h>

#include "util/utf8_text.h"

namespace ravlet::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Appends `count` backslashes.
void append_backslashes(std::string& out, std::size_t count) { out.append(count, '\\'); }

// Quotes by the C runtime's rules: backslashes are literal unless they come before a quote, where
// each must be doubled; a quote inside is written as `inner_quote`.
void append_quoted(std::string& out, std::string_view word, std::string_view inner_quote) {
  out += '"';
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      append_backslashes(out, backslashes * 2);
      out += inner_quote;
    } else {
      append_backslashes(out, backslashes);
      out += c;
    }
    backslashes = 0;
  }
  append_backslashes(out, backslashes * 2);
  out += '"';
}

}  // namespace

std::string quote_windows_argument(std::string_view word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(word);
  std::string out;
  append_quoted(out, word, "\\\"");
  return out;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // The program name: quotes group, backslashes are plain.
  {
    std::string program;
    bool quoted = false;
    while (at < line.size() && (quoted || !is_blank(line[at]))) {
      if (line[at] == '"') {
        quoted = !quoted;
      } else {
        program += line[at];
      }
      ++at;
    }
    words.push_back(std::move(program));
  }
  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (at < line.size() && (quoted || !is_blank(line[at]))) {
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == '\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == '"') {
        append_backslashes(word, backslashes / 2);
        if (backslashes % 2 == 1) {
          word += '"';
          ++at;
        } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          // A doubled quote inside quotes is one literal quote.
          word += '"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
        continue;
      }
      append_backslashes(word, backslashes);
      if (at < line.size() && (quoted || !is_blank(line[at]))) word += line[at++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

Expected<std::string> batch_file_command(std::string_view script, const std::vector<std::string>& words) {
  auto refuse = [](std::string_view word) {
    return Error::format("cannot pass {} to a batch file: cmd.exe would not keep it as one unchanged argument",
                         escape_control_characters(word));
  };
  // cmd.exe expands "%name%" even inside quotes, and no escape for "%" holds in every cmd.exe
  // there is; a line break ends its command.
  constexpr std::string_view kUnsafe("%\r\n\0", 4);
  if (script.find_first_of(kUnsafe) != std::string_view::npos || script.find('"') != std::string_view::npos) {
    return refuse(script);
  }
  std::string command = "\"";
  append_quoted(command, script, "\"\"");
  for (const std::string& word : words) {
    if (word.find_first_of(kUnsafe) != std::string::npos) return refuse(word);
    command += ' ';
    append_quoted(command, word, "\"\"");
  }
  command += '"';
  return command;
}

}  // namespace ravlet::platform
