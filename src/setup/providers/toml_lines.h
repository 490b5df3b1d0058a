#pragma once
// A line-level view of a TOML document, for edits that must leave every other byte alone:
// header lines, key/value statements (however many lines their values span) and the blank or
// comment lines between them. The text must already be valid TOML.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet::toml_lines {

enum class StatementKind { trivia, table_header, array_header, key_value };

struct Statement {
  StatementKind kind = StatementKind::trivia;
  std::size_t begin = 0;  // first byte of its first line
  std::size_t end = 0;    // just past its last line feed, or the end of the text
  // The header's table path, or the key/value statement's full path (its table's path, then
  // the dotted key), with quotes and escapes resolved.
  std::vector<std::string> path;
};

std::vector<Statement> split_statements(std::string_view text);

bool starts_with_path(const std::vector<std::string>& path, const std::vector<std::string>& prefix);

}  // namespace ravlet::toml_lines
