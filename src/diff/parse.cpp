#include "diff/parse.h"

#include <charconv>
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
constexpr std::string_view kRenamedTo = "rename to ";
constexpr std::string_view kCopiedTo = "copy to ";

// A line number or count of a hunk header, which may carry the "+" of the new side.
std::optional<std::uint64_t> hunk_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_decimal(text);
}

// The "a[,b]" of one side of a hunk header: its start and its count (1 when not written).
struct SideRange {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
};

std::optional<SideRange> side_range(std::string_view text) {
  size_t comma = text.find(',');
  std::optional<std::uint64_t> start = hunk_number(trim_white_space(text.substr(0, comma)));
  if (!start) return std::nullopt;
  if (comma == std::string_view::npos) return SideRange{*start, 1};
  std::string_view count_text = text.substr(comma + 1);
  std::optional<std::uint64_t> count = hunk_number(trim_white_space(count_text.substr(0, count_text.find(','))));
  if (!count) return std::nullopt;
  return SideRange{*start, *count};
}

// The first line past a range, saturating: a hostile header must not wrap around.
std::uint64_t after(std::uint64_t start, std::uint64_t count) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return count > max - start ? max : start + count;
}

// The new-file side of a hunk header ("@@ -a,b +c,d @@ context"), or nothing when it is
// unusable or adds no lines.
std::optional<SideRange> hunk_new_side(std::string_view line) {
  std::string_view rest = line.substr(kHunkHeader.size());
  size_t plus = rest.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  rest = rest.substr(plus + 1);
  rest = rest.substr(0, rest.find('+'));
  rest = rest.substr(0, rest.find_first_of(" @"));
  std::optional<SideRange> side = side_range(rest);
  if (!side || side->count == 0) return std::nullopt;
  return side;
}

// The old-file count of a header Git wrote ("@@ -a,b +..."); nothing for any other shape, whose
// lines then cannot be told from what follows them.
std::optional<std::uint64_t> hunk_old_count(std::string_view line) {
  std::string_view rest = trim_white_space_start(line.substr(kHunkHeader.size()));
  if (!rest.starts_with('-')) return std::nullopt;
  rest.remove_prefix(1);
  std::optional<SideRange> side = side_range(rest.substr(0, rest.find(' ')));
  if (!side) return std::nullopt;
  return side->count;
}

// A hunk whose header was read and whose lines are still coming. Its changed lines are the
// ones it adds; its context lines are only what lies around them. Where its lines do not add
// up to what the header counts (none at all, or a hunk cut short), the header's range stands.
class OpenHunk {
 public:
  OpenHunk(SideRange added, std::uint64_t old_count)
      : header_{added.start, after(added.start, added.count - 1)},
        next_line_(added.start),
        old_left_(old_count),
        new_left_(added.count) {}

  // Takes `line` when it belongs to the hunk; false once it cannot.
  bool take(std::string_view line) {
    if (old_left_ == 0 && new_left_ == 0) return false;
    const char sign = line.empty() ? ' ' : line.front();  // a context line stripped of its blank
    switch (sign) {
      case ' ':
        if (old_left_ == 0 || new_left_ == 0) return false;
        --old_left_;
        --new_left_;
        next_line_ = after(next_line_, 1);
        return true;
      case '-':
        if (old_left_ == 0) return false;
        --old_left_;
        return true;
      case '+':
        if (new_left_ == 0) return false;
        --new_left_;
        // Runs of added lines make one range; past the largest line number they stay at it.
        if (!added_.empty() && next_line_ - added_.back().end <= 1) {
          added_.back().end = next_line_;
        } else {
          added_.push_back(LineRange{next_line_, next_line_});
        }
        next_line_ = after(next_line_, 1);
        return true;
      case '\\':  // "no newline at end of file" after the line before it
        return true;
      default:
        return false;
    }
  }

  void close_into(std::vector<LineRange>& ranges) const {
    if (old_left_ == 0 && new_left_ == 0) {
      ranges.insert(ranges.end(), added_.begin(), added_.end());
    } else {
      ranges.push_back(header_);
    }
  }

 private:
  LineRange header_;
  std::vector<LineRange> added_;
  std::uint64_t next_line_;
  std::uint64_t old_left_;
  std::uint64_t new_left_;
};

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

std::string unquoted(std::string_view name) { return unquote_c_style(name).value_or(std::string(name)); }

// The longest run of whole components that `old_name` and `new_name` both end with: what is left
// in front of it on each side is the prefix Git put there ("a/", "b/", "i/", "w/", a configured
// one, or none). Empty when not even the last names agree.
std::string_view shared_trailing_components(std::string_view old_name, std::string_view new_name) {
  std::size_t length = 0;
  while (length < old_name.size() && length < new_name.size() &&
         old_name[old_name.size() - 1 - length] == new_name[new_name.size() - 1 - length]) {
    ++length;
  }
  const auto starts_component = [](std::string_view name, std::size_t pos) { return pos == 0 || name[pos - 1] == '/'; };
  for (; length > 0; --length) {
    const std::size_t old_start = old_name.size() - length;
    const std::size_t new_start = new_name.size() - length;
    if (new_name[new_start] != '/' && starts_component(old_name, old_start) && starts_component(new_name, new_start)) {
      break;
    }
  }
  return new_name.substr(new_name.size() - length);
}

// What one file section says about its names before its target line.
struct SectionHeader {
  std::string_view names;             // after "diff --git ": the old and the new name, prefixes and all
  std::optional<std::string> new_name;  // of a rename or copy, without a prefix
};

// The path without its first folder; nothing for a path of one name.
std::optional<std::string> after_first_folder(std::string_view path) {
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return std::nullopt;
  return std::string(path.substr(slash + 1));
}

// The target of a "+++ " line without the prefix the diff gives every new name, or nothing for a
// deleted file. Git writes the same new name on the target line as last on the "diff --git " line,
// after the old one; both carry their side's prefix, which the diff's options or the user's
// configuration choose, and a rename or a copy names the new file without one. Where the section
// does not tell, one leading "b/" goes.
std::optional<FileDiff> target_file(std::string_view rest, const SectionHeader& header) {
  rest = trim_white_space_start(rest);
  rest = trim_white_space(rest.substr(0, rest.find('\t')));
  std::string path = unquoted(rest);
  if (path == kDeletedTarget) return std::nullopt;
  if (header.new_name && !header.new_name->empty() && path.ends_with(*header.new_name)) {
    return FileDiff{*header.new_name, {}, std::nullopt};
  }
  if (header.names.size() > rest.size() && header.names.ends_with(rest) &&
      header.names[header.names.size() - rest.size() - 1] == ' ') {
    const std::string old_name = unquoted(header.names.substr(0, header.names.size() - rest.size() - 1));
    // Both names alike: the same prefix on each side, or none.
    if (old_name == path) return FileDiff{path, {}, after_first_folder(path)};
    std::string_view shared = shared_trailing_components(old_name, path);
    if (!shared.empty()) return FileDiff{std::string(shared), {}, std::nullopt};
  }
  if (path.starts_with(kTargetPrefix)) path.erase(0, kTargetPrefix.size());
  return FileDiff{std::move(path), {}, std::nullopt};
}

// The name of a "rename to " or "copy to " line, unquoted; nothing for any other line.
std::optional<std::string> renamed_or_copied_to(std::string_view line) {
  for (std::string_view start : {kRenamedTo, kCopiedTo}) {
    if (line.starts_with(start)) return unquoted(line.substr(start.size()));
  }
  return std::nullopt;
}

}  // namespace

std::string unquoted_diff_name(std::string_view name) { return unquoted(name); }

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<FileDiff> parse_unified_diff(std::string_view text) {
  std::vector<FileDiff> records;
  bool in_header = false;     // a file header began and its target line is still to come
  bool current_file = false;  // hunks belong to records.back()
  std::optional<OpenHunk> hunk;  // of records.back()
  SectionHeader header;          // of the section in_header is about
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

    if (hunk) {
      if (hunk->take(line)) continue;
      hunk->close_into(records.back().ranges);
      hunk.reset();
    }
    if (line.starts_with(kFileHeader)) {
      in_header = true;
      current_file = false;
      header = SectionHeader{line.substr(kFileHeader.size()), std::nullopt};
    } else if (in_header && line.starts_with(kTargetLine)) {
      in_header = false;
      std::optional<FileDiff> file = target_file(line.substr(kTargetLine.size()), header);
      current_file = file.has_value();
      if (file) records.push_back(std::move(*file));
    } else if (std::optional<std::string> name = in_header ? renamed_or_copied_to(line) : std::nullopt) {
      header.new_name = std::move(name);
    } else if (line.starts_with(kHunkHeader)) {
      std::optional<SideRange> added = hunk_new_side(line);
      if (!added || !current_file) continue;
      if (std::optional<std::uint64_t> old_count = hunk_old_count(line)) {
        hunk.emplace(*added, *old_count);
      } else {
        records.back().ranges.push_back(LineRange{added->start, after(added->start, added->count - 1)});
      }
    }
  }
  if (hunk) hunk->close_into(records.back().ranges);
  return records;
}

}  // namespace ravlet
