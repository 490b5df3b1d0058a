/*
 * Reduces a parameter's annotation text to one class name when it names a single class. Quotes and
 * Optional[...] wrappers are stripped, and a two-member union with None keeps its other member.
 * What remains must be a dotted name whose last segment is_domain_type_word accepts.
 */
#include "profiles/python/instance_bindings.h"

#include "profiles/python/python_profile.h"
#include "util/dotted_name.h"
#include "util/unicode_alphanumeric.h"
#include "util/utf8_text.h"

namespace ravlet::python {
namespace {

constexpr std::string_view kOptional = "Optional[";
constexpr std::string_view kNone = "None";

std::string_view unquoted(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return trim_white_space(text.substr(1, text.size() - 2));
  }
  return text;
}

// `X | None` and `None | X` give X; any other union gives nothing.
std::optional<std::string_view> without_none_member(std::string_view text) {
  std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return text;
  // `A | B | None` has a second bar and gives nothing. So does `A | B`, where neither side is
  // None.
  if (text.find('|', bar + 1) != std::string_view::npos) return std::nullopt;
  std::string_view left = trim_white_space(text.substr(0, bar));
  std::string_view right = trim_white_space(text.substr(bar + 1));
  if (right == kNone) return left;
  if (left == kNone) return right;
  return std::nullopt;
}

bool is_dotted_name(std::string_view text) {
  if (text.empty()) return false;
  bool segment_start = true;
  for (std::size_t pos = 0; pos < text.size();) {
    Utf8Character decoded = decode_utf8_character(text, pos);
    if (decoded.length == 0) return false;
    if (decoded.code_point == U'.') {
      if (segment_start) return false;
      segment_start = true;
    } else if (decoded.code_point == U'_' || is_alphanumeric(decoded.code_point)) {
      segment_start = false;
    } else {
      return false;
    }
    pos += decoded.length;
  }
  // A trailing dot leaves segment_start set, so `a.` fails, as do `.a` and `a..b`. Any character
  // other than an underscore, a dot or one is_alphanumeric accepts also fails, so `list[Order]`
  // gives nothing.
  return !segment_start;
}

}  // namespace

std::optional<std::string_view> instance_class_name(std::string_view type_text) {
  std::string_view text = unquoted(trim_white_space(type_text));
  // Example: `Optional['pkg.Order']` loses the wrapper, then the quotes, leaving `pkg.Order`. The
  // result is `Order`, if is_domain_type_word accepts it.
  while (text.starts_with(kOptional) && text.ends_with(']')) {
    text = unquoted(trim_white_space(text.substr(kOptional.size(), text.size() - kOptional.size() - 1)));
  }
  std::optional<std::string_view> single = without_none_member(text);
  if (!single) return std::nullopt;
  text = unquoted(*single);
  if (!is_dotted_name(text)) return std::nullopt;
  std::string_view name = last_dotted_segment(text);
  if (!is_domain_type_word(name)) return std::nullopt;
  return name;
}

}  // namespace ravlet::python
