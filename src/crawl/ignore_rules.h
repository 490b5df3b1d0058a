#pragma once
// The rules of one ignore file (".gitignore", ".ignore", "info/exclude", the global excludes file),
// in Git's pattern syntax: "#" comments, "!" negation, a leading or inner "/" anchors the
// pattern to the file's directory, a trailing "/" matches directories only, "**" spans
// directories, "\" escapes the next character, classes "[a-z]", "[!x]", "[[:digit:]]". The
// patterns themselves compile through the glob engine's ignore-file syntax; this file keeps
// what a line means around its pattern.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/glob.h"

namespace ravlet {

enum class IgnoreMatch : std::uint8_t { none, ignore, whitelist };

// A line that could not be compiled; the rest of the file still applies.
struct IgnoreLineError {
  std::uint64_t line = 0;  // counted from 1
  std::string glob;        // the pattern as written
  std::string message;
};

class IgnoreRules {
 public:
  static IgnoreRules parse(std::string_view text, std::vector<IgnoreLineError>* errors);

  // `relative_path` is the entry's path below the ignore file's directory, its components
  // joined by "/". The last rule that matches decides.
  IgnoreMatch match(std::string_view relative_path, bool is_directory) const;
  // The same with the path given one name per element.
  IgnoreMatch match(std::span<const std::string_view> components, bool is_directory) const;

  bool empty() const { return rules_.empty(); }

 private:
  struct Rule {
    Glob glob;
    bool negated = false;
    bool directory_only = false;
    bool basename_only = false;  // no "/" in the pattern: match the last component at any depth
  };

  std::vector<Rule> rules_;
};

}  // namespace ravlet
