/*
 * Splits TOML text that is already valid into consecutive byte ranges: header lines, key/value
 * statements and blank or comment lines. Each header and key gets a resolved path. A private
 * Scanner walks the text once with a single position. For each line, split_statements looks at the
 * first non-blank byte to pick the kind, uses key_path to read dotted keys, and uses skip_line or
 * skip_value to move past the rest. The current table path carries from a header to the keys below
 * it. Each statement begins where the previous one ended, so together they cover every byte.
 */
#include "setup/providers/toml_lines.h"

#include "util/utf8_text.h"

namespace ravlet::toml_lines {
namespace {

// Only ASCII letters, digits, underscore and dash continue a bare key, so a blank, dot, '=' or ']'
// ends it.
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A cursor over a string_view it does not own, so the text must outlive the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  // Past the end this returns '\0', which lets lookahead such as peek(1) and peek(2) run near the
  // end without a bounds check.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  std::size_t pos() const { return pos_; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  // Past the next line feed, or to the end.
  void skip_line() {
    while (!at_end() && peek() != '\n') ++pos_;
    // The line feed is consumed so that the next statement begins on the next line.
    if (!at_end()) ++pos_;
  }

  // A dotted key, up to (not including) `stop`.
  std::vector<std::string> key_path() {
    std::vector<std::string> parts;
    // Blanks around each dot are allowed and quoted parts keep their dots, so `a . "b.c" = 1`
    // gives the parts a and b.c.
    for (;;) {
      skip_blanks();
      parts.push_back(one_key());
      skip_blanks();
      if (peek() != '.') break;
      ++pos_;
    }
    return parts;
  }

  // The rest of a value, through the line feed that ends it.
  void skip_value() {
    // Counts brackets and braces opened outside strings and comments, so that line feeds inside a
    // multi-line array or inline table do not end the value. With `x = [1,\n 2]\n`, the first line
    // feed comes at depth 1 and the second at depth 0.
    int depth = 0;
    while (!at_end()) {
      char c = peek();
      if (c == '"' || c == '\'') {
        // Strings are skipped whole, so a bracket, '#' or line feed inside one is not counted.
        skip_string(c);
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else if (c == '[' || c == '{') {
        ++depth;
        ++pos_;
      } else if (c == ']' || c == '}') {
        --depth;
        ++pos_;
      } else if (c == '\n') {
        ++pos_;
        // Only a line feed at depth zero or below ends the value; the line feed itself is
        // included.
        if (depth <= 0) return;
      } else {
        ++pos_;
      }
    }
  }

  // Has no bounds check; callers advance only over bytes they have already peeked.
  void advance(std::size_t count) { pos_ += count; }

 private:
  // A single-quoted literal key is taken verbatim with no escapes, and a bare key runs while
  // is_bare_key_char holds.
  std::string one_key() {
    char c = peek();
    if (c == '"') return basic_key();
    if (c == '\'') {
      ++pos_;
      std::size_t start = pos_;
      while (!at_end() && peek() != '\'') ++pos_;
      std::string key(text_.substr(start, pos_ - start));
      // Steps over the closing quote when there is one.
      if (!at_end()) ++pos_;
      return key;
    }
    std::size_t start = pos_;
    while (!at_end() && is_bare_key_char(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string basic_key() {
    ++pos_;
    std::string key;
    while (!at_end() && peek() != '"') {
      char c = peek();
      ++pos_;
      if (c != '\\') {
        key += c;
        continue;
      }
      // Reads the byte after the backslash; `\"` and `\\` fall to the default case and add that
      // byte itself.
      char escape = peek();
      ++pos_;
      switch (escape) {
        case 'b': key += '\b'; break;
        case 't': key += '\t'; break;
        case 'n': key += '\n'; break;
        case 'f': key += '\f'; break;
        case 'r': key += '\r'; break;
        case 'e': key += '\x1b'; break;
        case 'u': case 'U': case 'x': {
          std::size_t digits = escape == 'u' ? 4 : escape == 'U' ? 8 : 2;
          unsigned long code_point = std::stoul(std::string(text_.substr(pos_, digits)), nullptr, 16);
          pos_ += digits;
          append_utf8(key, static_cast<char32_t>(code_point));
          break;
        }
        default: key += escape; break;
      }
    }
    if (!at_end()) ++pos_;
    return key;
  }

  void skip_string(char quote) {
    // Three quotes of the same kind in a row open a multi-line string.
    const bool multi_line = peek(1) == quote && peek(2) == quote;
    if (multi_line) {
      pos_ += 3;
      while (!at_end()) {
        if (quote == '"' && peek() == '\\') {
          // Only basic (double-quoted) strings have escapes, so a backslash there skips the next
          // byte and an escaped quote cannot close the string.
          pos_ += 2;
          continue;
        }
        if (peek() == quote && peek(1) == quote && peek(2) == quote) {
          // Up to two more quotes right before the closing three belong to the content.
          std::size_t run = 3;
          while (run < 5 && peek(run) == quote) ++run;
          // With `"""a"""""`, run grows from 3 to 5 and all five closing quotes are consumed.
          pos_ += run;
          return;
        }
        ++pos_;
      }
      return;
    }
    ++pos_;
    // A single-line string also stops at a line feed, so an unclosed quote cannot run into the
    // following lines.
    while (!at_end() && peek() != quote && peek() != '\n') {
      if (quote == '"' && peek() == '\\') ++pos_;
      ++pos_;
    }
    if (!at_end() && peek() == quote) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The table path starts empty, so keys above the first header get only their own dotted key as
// their path.
std::vector<Statement> split_statements(std::string_view text) {
  std::vector<Statement> statements;
  std::vector<std::string> table;
  Scanner scanner(text);
  while (!scanner.at_end()) {
    Statement statement;
    statement.begin = scanner.pos();
    scanner.skip_blanks();
    const char first = scanner.peek();
    // Blank lines, lines starting with a carriage return (blank CRLF lines), comment lines and
    // trailing blanks at the end stay trivia with an empty path.
    if (first == '\n' || first == '\r' || first == '#' || scanner.at_end()) {
      scanner.skip_line();
    } else if (first == '[') {
      // `[[` marks an array-of-tables header, and two bytes are skipped instead of one.
      const bool array = scanner.peek(1) == '[';
      scanner.advance(array ? 2 : 1);
      statement.kind = array ? StatementKind::array_header : StatementKind::table_header;
      statement.path = scanner.key_path();
      // Every key/value statement after this header takes its path as the prefix.
      table = statement.path;
      // Drops the rest of the header line: the closing bracket or brackets and any comment after
      // them.
      scanner.skip_line();
    } else {
      statement.kind = StatementKind::key_value;
      // The full path is the table path followed by the dotted key. For example, `args = []` under
      // `[mcp_servers.x]` gives mcp_servers, x, args.
      statement.path = table;
      for (std::string& part : scanner.key_path()) statement.path.push_back(std::move(part));
      scanner.skip_blanks();
      // The '=' is consumed only if present; skip_value then runs to the line feed that ends the
      // value.
      if (scanner.peek() == '=') scanner.advance(1);
      scanner.skip_value();
    }
    statement.end = scanner.pos();
    statements.push_back(std::move(statement));
  }
  return statements;
}

// Compares component by component. An empty prefix matches every path, equal paths match, and a
// shorter path never matches.
bool starts_with_path(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

}  // namespace ravlet::toml_lines
