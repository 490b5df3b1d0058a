/*
 * Implements the Python smell hooks on plain expression text, with no state shared between calls.
 * Lookups against fixed lists decide whether a method mutates or does I/O. Names in the I/O lists
 * are matched as lowercase substrings of the receiver's type and root name. A constant collection
 * is recognised only by its shape, after white space is removed: an all-caps name, a `range(...)`
 * whose arguments are small integer literals, or a bracketed literal with few commas.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "profiles/python/python_profile.h"
#include "util/name_lists.h"
#include "util/unicode_case.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::array<std::string_view, 11> kMutatingMethods = {"add",    "pop",    "clear",   "append",
                                                               "extend", "insert", "remove",  "update",
                                                               "discard", "reverse", "sort"};
// These method names count as I/O whatever the receiver is.
constexpr std::array<std::string_view, 4> kAlwaysIoMethods = {"execute", "request", "query", "select"};
// These count as I/O only when the receiver or an enclosing loop also suggests it.
constexpr std::array<std::string_view, 6> kMaybeIoMethods = {"all", "find", "load", "fetch", "fetchone", "save"};
constexpr std::array<std::string_view, 6> kIoTypeWords = {"client",     "connection", "database",
                                                          "repository", "session",    "transport"};
// Matched as substrings of the lowercased root, so `user_repo` matches "repo".
constexpr std::array<std::string_view, 7> kIoRootWords = {"api",        "client",  "connection", "db",
                                                          "repo",       "repository", "session"};
// Small enough that a loop over such a range is bounded work.
constexpr long kMaxConstantRange = 100;
// Allows at most 12 elements, or 11 when there is a trailing comma.
constexpr std::size_t kMaxLiteralCommas = 11;

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// A zero decoded length is taken as one byte, so the loop always advances.
std::string without_white_space(std::string_view text) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Character decoded = decode_utf8_character(text, pos);
    char32_t code_point = decoded.code_point;
    std::size_t length = decoded.length;
    if (length == 0) length = 1;
    if (!is_unicode_white_space(code_point)) kept.append(text.substr(pos, length));
    pos += length;
  }
  return kept;
}

// Accepts an optional sign followed by digits and a value of at most 100. Negative values always
// pass the cap, and a value too large for int32 fails in from_chars.
bool is_small_integer(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return false;
  return value <= kMaxConstantRange;
}

bool is_small_range(std::string_view text) {
  constexpr std::string_view kOpen = "range(";
  // "range()" is the shortest text that passes here, but its empty argument then fails as a small
  // integer.
  if (text.size() < 7 || !text.starts_with(kOpen) || !text.ends_with(')')) return false;
  std::string_view inner = text.substr(kOpen.size(), text.size() - kOpen.size() - 1);
  while (true) {
    // Each comma-separated piece must be a small integer, so `range(0,50,2)` passes, while
    // `range(n)` and `range(1,)` fail.
    std::size_t comma = inner.find(',');
    if (!is_small_integer(inner.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    inner.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view PythonProfile::first_dotted_segment(std::string_view text) const {
  return text.substr(0, text.find('.'));
}

bool PythonProfile::is_mutating_method(std::string_view method) const { return is_one_of(method, kMutatingMethods); }

bool PythonProfile::is_constant_collection(std::string_view expression) const {
  std::string text = without_white_space(expression);
  if (text.empty()) return false;
  // Matches names such as `ALLOWED_KEYS`; a digit makes it fail, so `HTTP2` is false.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c == '_' || (c >= 'A' && c <= 'Z'); })) return true;
  if (is_small_range(text)) return true;
  // Only the outer pair is checked, so `(a)` qualifies and `{...}` sets or dicts never do.
  bool bracketed = (text.front() == '(' && text.back() == ')') || (text.front() == '[' && text.back() == ']');
  if (!bracketed) return false;
  // Commas are counted anywhere in the text, including those inside nested brackets.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) <= kMaxLiteralCommas;
}

bool PythonProfile::is_io_call(std::string_view method, std::string_view receiver_root,
                               std::optional<std::string_view> receiver_type, std::span<const TextLine> loops) const {
  if (is_one_of(method, kAlwaysIoMethods)) return true;
  if (!is_one_of(method, kMaybeIoMethods)) return false;
  // `ep.load()` inside a loop whose text mentions entry_points or metadata counts as I/O.
  if (method == "load") {
    for (const TextLine& loop : loops) {
      std::string lowered = lowercase_ascii(loop.text);
      if (lowered.find("entry_points") != std::string::npos || lowered.find("metadata") != std::string::npos) return true;
    }
  }
  if (receiver_type && contains_any(lowercase_ascii(*receiver_type), kIoTypeWords)) return true;
  return contains_any(lowercase_ascii(receiver_root), kIoRootWords);
}

}  // namespace ravlet
