#include "crawl/ignore_rules.h"

#include <cstddef>

namespace ravlet {
namespace {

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

bool add_named_class(std::string_view name, std::bitset<256>& set) {
  auto add_if = [&set](auto predicate) {
    for (int byte = 0; byte < 128; ++byte) {
      if (predicate(byte)) set.set(static_cast<std::size_t>(byte));
    }
  };
  auto is_upper = [](int c) { return c >= 'A' && c <= 'Z'; };
  auto is_lower = [](int c) { return c >= 'a' && c <= 'z'; };
  auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  auto is_alpha = [&](int c) { return is_upper(c) || is_lower(c); };
  auto is_graph = [](int c) { return c > ' ' && c < 127; };
  if (name == "alnum") add_if([&](int c) { return is_alpha(c) || is_digit(c); });
  else if (name == "alpha") add_if(is_alpha);
  else if (name == "blank") add_if([](int c) { return c == ' ' || c == '\t'; });
  else if (name == "cntrl") add_if([](int c) { return c < ' ' || c == 127; });
  else if (name == "digit") add_if(is_digit);
  else if (name == "graph") add_if(is_graph);
  else if (name == "lower") add_if(is_lower);
  else if (name == "print") add_if([](int c) { return c >= ' ' && c < 127; });
  else if (name == "punct") add_if([&](int c) { return is_graph(c) && !is_alpha(c) && !is_digit(c); });
  else if (name == "space") add_if([](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  else if (name == "upper") add_if(is_upper);
  else if (name == "xdigit") add_if([&](int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
  else return false;
  return true;
}

// Wildcard matching with one back-track point. Exact when every element other than a star
// consumes exactly one item, and never worse than quadratic, whatever the pattern.
template <typename IsStar, typename Matches>
bool wildcard_walk(std::size_t pattern_size, std::size_t text_size, IsStar is_star, Matches matches) {
  std::size_t pattern = 0;
  std::size_t text = 0;
  std::size_t star = pattern_size;
  std::size_t star_text = 0;
  while (text < text_size) {
    if (pattern < pattern_size && is_star(pattern)) {
      star = pattern++;
      star_text = text;
      continue;
    }
    if (pattern < pattern_size && matches(pattern, text)) {
      ++pattern;
      ++text;
      continue;
    }
    if (star == pattern_size) return false;
    pattern = star + 1;
    text = ++star_text;
  }
  while (pattern < pattern_size && is_star(pattern)) ++pattern;
  return pattern == pattern_size;
}

constexpr std::string_view kUnclosedClass = "unclosed character class; missing ']'";

// Parses the class that starts at pattern[position] == '['. On success `position` is just past
// the closing ']'; otherwise the text says what is wrong.
std::string parse_byte_class(std::string_view pattern, std::size_t& position, std::bitset<256>& set) {
  std::size_t i = position + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool first = true;
  for (;;) {
    if (i >= pattern.size()) return std::string(kUnclosedClass);
    char c = pattern[i];
    if (c == ']' && !first) {
      ++i;
      break;
    }
    first = false;
    if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      std::size_t close = pattern.find(":]", i + 2);
      if (close != std::string_view::npos) {
        std::string_view name = pattern.substr(i + 2, close - (i + 2));
        if (!add_named_class(name, set)) return "invalid character class name '" + std::string(name) + "'";
        i = close + 2;
        continue;
      }
    }
    if (c == '\\') {
      if (++i >= pattern.size()) return std::string(kUnclosedClass);
      c = pattern[i];
    }
    ++i;
    auto low = static_cast<unsigned char>(c);
    unsigned char high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      std::size_t end = i + 1;
      if (pattern[end] == '\\') {
        if (++end >= pattern.size()) return std::string(kUnclosedClass);
      }
      high = static_cast<unsigned char>(pattern[end]);
      i = end + 1;
    }
    for (unsigned byte = low; byte <= high; ++byte) set.set(byte);
  }
  if (negated) set.flip();
  set.reset('/');
  position = i;
  return {};
}

}  // namespace

IgnoreRules IgnoreRules::parse(std::string_view text, std::vector<IgnoreLineError>* errors) {
  IgnoreRules result;
  // Editors on some systems start the file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::uint64_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_trailing_spaces(line);
    if (line.empty() || line.front() == '#') continue;

    Rule rule;
    std::string_view pattern = line;
    if (pattern.front() == '!') {
      rule.negated = true;
      pattern.remove_prefix(1);
    }
    if (!pattern.empty() && pattern.back() == '/') {
      rule.directory_only = true;
      pattern.remove_suffix(1);
    }
    rule.basename_only = pattern.find('/') == std::string_view::npos;
    if (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
    if (pattern.empty()) continue;

    std::size_t tokens_before = result.tokens_.size();
    std::size_t segments_before = result.segments_.size();
    std::size_t classes_before = result.classes_.size();
    std::string problem = result.compile_rule(pattern, rule);
    if (!problem.empty()) {
      result.tokens_.resize(tokens_before);
      result.segments_.resize(segments_before);
      result.classes_.resize(classes_before);
      if (errors != nullptr) errors->push_back(IgnoreLineError{line_number, std::string(line), std::move(problem)});
      continue;
    }
    result.rules_.push_back(rule);
  }
  return result;
}

std::string IgnoreRules::compile_rule(std::string_view pattern, Rule& rule) {
  rule.first_segment = static_cast<std::uint32_t>(segments_.size());
  Segment segment;
  segment.first_token = static_cast<std::uint32_t>(tokens_.size());
  std::size_t stars = 0;
  bool only_stars = true;

  auto finish_segment = [&] {
    segment.token_count = static_cast<std::uint32_t>(tokens_.size() - segment.first_token);
    if (only_stars && stars >= 2) {
      segment.globstar = true;
    } else {
      segment.literal = true;
      for (std::uint32_t i = 0; i < segment.token_count; ++i) {
        const Token& token = tokens_[segment.first_token + i];
        if (token.kind != Token::literal) {
          segment.literal = false;
          break;
        }
        segment.text.push_back(static_cast<char>(token.byte));
      }
      if (!segment.literal) segment.text.clear();
    }
    if (segment.globstar || segment.literal) {
      tokens_.resize(segment.first_token);
      segment.token_count = 0;
    }
    segments_.push_back(std::move(segment));
    segment = Segment{};
    segment.first_token = static_cast<std::uint32_t>(tokens_.size());
    stars = 0;
    only_stars = true;
  };

  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '/') {
      finish_segment();
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return "dangling '\\' at the end of the pattern";
      char escaped = pattern[i + 1];
      i += 2;
      if (escaped == '/') {
        finish_segment();
        continue;
      }
      tokens_.push_back(Token{Token::literal, static_cast<std::uint8_t>(escaped), 0});
      only_stars = false;
      continue;
    }
    if (c == '*') {
      tokens_.push_back(Token{Token::star, 0, 0});
      ++stars;
      ++i;
      continue;
    }
    only_stars = false;
    if (c == '?') {
      tokens_.push_back(Token{Token::any_byte, 0, 0});
      ++i;
    } else if (c == '[') {
      std::bitset<256> set;
      std::string problem = parse_byte_class(pattern, i, set);
      if (!problem.empty()) return problem;
      if (classes_.size() >= 0xFFFF) return "too many character classes in one file";
      classes_.push_back(set);
      tokens_.push_back(Token{Token::byte_class, 0, static_cast<std::uint16_t>(classes_.size() - 1)});
    } else {
      tokens_.push_back(Token{Token::literal, static_cast<std::uint8_t>(c), 0});
      ++i;
    }
  }
  finish_segment();

  // A trailing "/**" matches what lies inside, never the directory itself: it needs at least
  // one more component.
  std::size_t count = segments_.size() - rule.first_segment;
  if (count > 1 && segments_.back().globstar) {
    Segment last = std::move(segments_.back());
    segments_.pop_back();
    Segment any_component;
    any_component.first_token = static_cast<std::uint32_t>(tokens_.size());
    any_component.token_count = 1;
    tokens_.push_back(Token{Token::star, 0, 0});
    segments_.push_back(std::move(any_component));
    segments_.push_back(std::move(last));
  }
  rule.segment_count = static_cast<std::uint32_t>(segments_.size() - rule.first_segment);
  return {};
}

IgnoreMatch IgnoreRules::match(std::span<const std::string_view> components, bool is_directory) const {
  if (components.empty()) return IgnoreMatch::none;
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (match_rule(*rule, components, is_directory)) {
      return rule->negated ? IgnoreMatch::whitelist : IgnoreMatch::ignore;
    }
  }
  return IgnoreMatch::none;
}

bool IgnoreRules::match_rule(const Rule& rule, std::span<const std::string_view> components,
                             bool is_directory) const {
  if (rule.directory_only && !is_directory) return false;
  std::span<const Segment> segments(segments_.data() + rule.first_segment, rule.segment_count);
  if (rule.basename_only) return match_segment(segments.front(), components.back());

  // "**" segments act as "*" over whole components; the others match exactly one component.
  return wildcard_walk(
      segments.size(), components.size(), [&](std::size_t i) { return segments[i].globstar; },
      [&](std::size_t i, std::size_t j) { return match_segment(segments[i], components[j]); });
}

bool IgnoreRules::token_matches(const Token& token, unsigned char byte) const {
  switch (token.kind) {
    case Token::literal: return token.byte == byte;
    case Token::any_byte: return byte != '/';
    case Token::byte_class: return classes_[token.class_index].test(byte);
    case Token::star: break;
  }
  return false;
}

bool IgnoreRules::match_segment(const Segment& segment, std::string_view component) const {
  if (segment.globstar) return true;
  if (segment.literal) return segment.text == component;
  std::span<const Token> tokens(tokens_.data() + segment.first_token, segment.token_count);
  return wildcard_walk(
      tokens.size(), component.size(), [&](std::size_t i) { return tokens[i].kind == Token::star; },
      [&](std::size_t i, std::size_t j) { return token_matches(tokens[i], static_cast<unsigned char>(component[j])); });
}

}  // namespace ravlet
