#pragma once
// The rules of one ignore file (".gitignore", ".ignore", "info/exclude", the global excludes file),
// in Git's pattern syntax: "#" comments, "!" negation, a leading or inner "/" anchors the
// pattern to the file's directory, a trailing "/" matches directories only, "**" spans
// directories, "\" escapes the next character, classes "[a-z]", "[!x]", "[[:digit:]]".

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

  // `components` is the entry's path relative to the ignore file's directory, one name per
  // element. The last rule that matches decides.
  IgnoreMatch match(std::span<const std::string_view> components, bool is_directory) const;

  bool empty() const { return rules_.empty(); }

 private:
  struct Token {
    enum Kind : std::uint8_t { literal, any_byte, star, byte_class };
    Kind kind = literal;
    std::uint8_t byte = 0;
    std::uint16_t class_index = 0;
  };
  struct Segment {
    bool globstar = false;  // "**": any number of whole components
    bool literal = false;   // tokens are all literal: compare `text` directly
    std::string text;
    std::uint32_t first_token = 0;
    std::uint32_t token_count = 0;
  };
  struct Rule {
    bool negated = false;
    bool directory_only = false;
    bool basename_only = false;  // no "/" in the pattern: match the last component at any depth
    std::uint32_t first_segment = 0;
    std::uint32_t segment_count = 0;
  };

  // Returns an empty text on success, else what is wrong with the pattern.
  std::string compile_rule(std::string_view pattern, Rule& rule);
  bool match_rule(const Rule& rule, std::span<const std::string_view> components, bool is_directory) const;
  bool match_segment(const Segment& segment, std::string_view component) const;
  bool token_matches(const Token& token, unsigned char byte) const;

  std::vector<Rule> rules_;
  std::vector<Segment> segments_;
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> classes_;
};

}  // namespace ravlet
