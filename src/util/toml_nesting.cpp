/*
 * Scans TOML text once and tracks how deep keys and values nest, without parsing. `run` sends each
 * character to `key_character` while a key is being read and to `value_character` after it.
 * Comments and strings are skipped whole, so brackets, dots and quotes inside them do not count. A
 * stack of open arrays and inline tables records the depth reached in each, and `segments_` counts
 * the dotted parts of the current key. A container's depth is its parent's depth plus that key
 * plus one. The first step past the limit fails and reports the current line.
 */
#include "util/toml_nesting.h"

#include <vector>

namespace ravlet {
namespace {

class NestingScanner {
 public:
  NestingScanner(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  Status run() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // Line feeds are counted here because comment and single-line string skips stop before a
      // line feed without consuming it.
      if (c == '\n') ++line_;
      if (c == '#') {
        skip_comment();
        continue;
      }
      if (c == '"' || c == '\'') {
        skip_string(c);
        continue;
      }
      ++pos_;
      if (c == '\n') {
        // Only arrays may span lines; anywhere else a new line starts a new key.
        if (open_.empty()) start_key();
      } else if (in_key_) {
        if (Status done = key_character(c); !done) return done;
      } else if (Status done = value_character(c); !done) {
        return done;
      }
    }
    return {};
  }

 private:
  std::size_t enclosing() const { return open_.empty() ? 0 : open_.back().levels; }

  Status too_deep() const {
    return Error::format("TOML nested deeper than {} levels (line {})", limit_, line_);
  }

  void start_key() {
    in_key_ = true;
    in_header_ = false;
    segments_ = 1;
  }

  Status key_character(char c) {
    switch (c) {
      case '.':
        // Checked at every dot, so a key with thousands of segments fails at the first segment
        // past the limit.
        if (enclosing() + ++segments_ > limit_) return too_deep();
        break;
      case '=':
        in_key_ = false;
        break;
      case '[':
        // Only a `[` outside any value starts a table header. Its `]` then ends the key, since a
        // header has no `=` to end it.
        if (open_.empty()) in_header_ = true;
        break;
      case ']':
        if (in_header_) in_key_ = false;
        break;
      case '}':
        // An empty inline table, or a trailing comma before its end.
        if (!open_.empty() && open_.back().bracket == '{') open_.pop_back();
        in_key_ = false;
        break;
      default:
        break;
    }
    return {};
  }

  Status value_character(char c) {
    switch (c) {
      case '[':
      case '{': {
        // For example, in `a.b = [[1]]` the key has 2 segments. The outer array reaches 0 + 2 + 1
        // = 3 and the inner one reaches 3 + 0 + 1 = 4.
        std::size_t levels = enclosing() + segments_ + 1;
        if (levels > limit_) return too_deep();
        open_.push_back(Open{c, levels});
        if (c == '{') start_key();
        // Also overrides `start_key`'s 1, so inside a new container each dot of a key adds one
        // level.
        segments_ = 0;
        break;
      }
      case ']':
      case '}':
        if (!open_.empty()) open_.pop_back();
        break;
      case ',':
        // Inside an inline table a comma starts the next key; inside an array it changes nothing.
        if (!open_.empty() && open_.back().bracket == '{') start_key();
        break;
      default:
        break;
    }
    return {};
  }

  void skip_comment() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  void skip_string(char quote) {
    bool escapes = quote == '"';
    // Triple quotes open a multi-line string. Only double-quoted strings take backslash escapes.
    bool multi_line = text_.substr(pos_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
    pos_ += multi_line ? 3 : 1;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (escapes && c == '\\') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++line_;
        // Steps over the backslash and the byte it escapes, so an escaped quote does not end the
        // string.
        pos_ += 2;
        continue;
      }
      if (c == '\n') {
        if (!multi_line) return;  // unterminated: the TOML parser reports it
        ++line_;
      }
      if (c == quote) {
        if (!multi_line) {
          ++pos_;
          return;
        }
        std::size_t run = 0;
        while (pos_ + run < text_.size() && text_[pos_ + run] == quote) ++run;
        pos_ += run;
        // A closing delimiter may be preceded by up to two quotes that belong to the string.
        if (run >= 3) return;
        continue;
      }
      ++pos_;
    }
  }

  struct Open {
    char bracket;
    std::size_t levels;  // nesting reached inside this array or inline table
  };

  std::string_view text_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::vector<Open> open_;
  bool in_key_ = true;
  bool in_header_ = false;
  // Dotted parts of the current key. It is 0 in a newly opened container before any dot.
  std::size_t segments_ = 1;
};

}  // namespace

Status check_toml_nesting(std::string_view text, std::size_t limit) { return NestingScanner(text, limit).run(); }

}  // namespace ravlet
