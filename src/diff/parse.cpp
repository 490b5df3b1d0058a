#include "diff/parse.h"

#include <limits>
#include <optional>

#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kFileHeader = "diff --git ";
constexpr std::string_view kTargetLine = "+++ ";
constexpr std::string_view kHunkHeader = "@@";
constexpr std::string_view kDeletedTarget = "/dev/null";
constexpr std::string_view kTargetPrefix = "b/";

// A decimal line number or count, optionally with one leading "+"; nothing on overflow.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The new-file side of a hunk header ("@@ -a,b +c,d @@ context"), or nothing when it is
// unusable or adds no lines.
std::optional<LineRange> hunk_new_range(std::string_view line) {
  std::string_view rest = line.substr(kHunkHeader.size());
  size_t plus = rest.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  rest = rest.substr(plus + 1);
  rest = rest.substr(0, rest.find('+'));
  rest = rest.substr(0, rest.find_first_of(" @"));

  size_t comma = rest.find(',');
  std::optional<std::uint64_t> start = parse_number(trim_white_space(rest.substr(0, comma)));
  if (!start) return std::nullopt;
  std::uint64_t count = 1;
  if (comma != std::string_view::npos) {
    std::string_view count_text = rest.substr(comma + 1);
    std::optional<std::uint64_t> parsed = parse_number(trim_white_space(count_text.substr(0, count_text.find(','))));
    if (!parsed || *parsed == 0) return std::nullopt;
    count = *parsed;
  }
  // A hostile header must not wrap around to a range that starts after it ends.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t end = count - 1 > max - *start ? max : *start + (count - 1);
  return LineRange{*start, end};
}

// Git writes a name with unusual bytes as a C-style quoted string; nothing when `text` is
// not exactly one such string.
std::optional<std::string> unquote_c_style(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 >= text.size()) return std::nullopt;
    switch (char escaped = text[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\':
      case '"': out += escaped; break;
      default: {
        if (i + 3 >= text.size() || escaped < '0' || escaped > '3') return std::nullopt;
        int value = escaped - '0';
        for (size_t k = 1; k < 3; ++k) {
          char digit = text[i + k];
          if (digit < '0' || digit > '7') return std::nullopt;
          value = value * 8 + (digit - '0');
        }
        out += static_cast<char>(value);
        i += 2;
      }
    }
  }
  return out;
}

// The target of a "+++ " line: nothing for a deleted file, else the path without "b/".
std::optional<std::string> target_path(std::string_view rest) {
  rest = trim_white_space_start(rest);
  rest = trim_white_space(rest.substr(0, rest.find('\t')));
  std::string path = unquote_c_style(rest).value_or(std::string(rest));
  if (path == kDeletedTarget) return std::nullopt;
  if (path.starts_with(kTargetPrefix)) path.erase(0, kTargetPrefix.size());
  return path;
}

}  // namespace

std::vector<FileDiff> parse_unified_diff(std::string_view text) {
  std::vector<FileDiff> records;
  bool in_header = false;     // a file header began and its target line is still to come
  bool current_file = false;  // hunks belong to records.back()
  size_t pos = 0;
  while (pos < text.size()) {
    size_t line_end = text.find('\n', pos);
    std::string_view line;
    if (line_end == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, line_end - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pos = line_end + 1;
    }

    if (line.starts_with(kFileHeader)) {
      in_header = true;
      current_file = false;
    } else if (in_header && line.starts_with(kTargetLine)) {
      in_header = false;
      std::optional<std::string> path = target_path(line.substr(kTargetLine.size()));
      current_file = path.has_value();
      if (path) records.push_back(FileDiff{std::move(*path), {}});
    } else if (line.starts_with(kHunkHeader)) {
      std::optional<LineRange> range = hunk_new_range(line);
      if (range && current_file) records.back().ranges.push_back(*range);
    }
  }
  return records;
}

}  // namespace ravlet
