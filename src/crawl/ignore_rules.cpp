/*
 * Compiles one ignore file into an ordered list of rules and answers, for a path below the file's
 * directory, whether the last matching rule ignores or whitelists it. parse strips each line's
 * markers into flags before compiling the remaining pattern, and both match overloads scan the
 * list from its end.
 */
#include "crawl/ignore_rules.h"

#include <cstddef>
#include <utility>

#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr GlobOptions kIgnoreFileGlobs{.literal_separator = true, .syntax = GlobSyntax::gitignore};

// Trailing spaces are dropped unless escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t keep = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      i += 2;
      keep = i;
    } else if (line[i] == ' ') {
      ++i;
    } else {
      ++i;
      keep = i;
    }
  }
  return line.substr(0, keep);
}

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

IgnoreRules IgnoreRules::parse(std::string_view text, std::vector<IgnoreLineError>* errors) {
  IgnoreRules result;
  // Editors on some systems start the file with a byte-order mark.
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  std::uint64_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Every line is counted, blank and comment lines too, so errors carry the file's own line
    // numbers.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_trailing_spaces(line);
    if (line.empty() || line.front() == '#') continue;

    bool negated = false;
    bool directory_only = false;
    std::string_view pattern = line;
    if (pattern.front() == '!') {
      negated = true;
      pattern.remove_prefix(1);
    }
    if (!pattern.empty() && pattern.back() == '/') {
      directory_only = true;
      pattern.remove_suffix(1);
    }
    // This is decided after the trailing "/" is removed but before the leading one is. So "/foo"
    // stays anchored, while "build/" still matches a name at any depth.
    const bool basename_only = pattern.find('/') == std::string_view::npos;
    if (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
    // A line such as "/" or "!" leaves no pattern and is dropped.
    if (pattern.empty()) continue;

    Expected<Glob> glob = Glob::parse(pattern, kIgnoreFileGlobs);
    if (!glob) {
      if (errors != nullptr) errors->push_back(IgnoreLineError{line_number, std::string(line), glob.error().message()});
      continue;
    }
    result.rules_.push_back(Rule{std::move(*glob), negated, directory_only, basename_only});
  }
  return result;
}

IgnoreMatch IgnoreRules::match(std::string_view relative_path, bool is_directory) const {
  const std::string_view name = last_component(relative_path);
  // The scan runs from the last rule back, so later lines override earlier ones. With "*.log" then
  // "!keep.log", the path "a/keep.log" is whitelisted.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->directory_only && !is_directory) continue;
    if (rule->glob.matches(rule->basename_only ? name : relative_path)) {
      return rule->negated ? IgnoreMatch::whitelist : IgnoreMatch::ignore;
    }
  }
  return IgnoreMatch::none;
}

IgnoreMatch IgnoreRules::match(std::span<const std::string_view> components, bool is_directory) const {
  // The components are joined into one string so both overloads share one matcher. An empty span
  // matches nothing.
  if (components.empty()) return IgnoreMatch::none;
  std::string path(components.front());
  for (std::string_view component : components.subspan(1)) {
    path += '/';
    path += component;
  }
  return match(path, is_directory);
}

}  // namespace ravlet
