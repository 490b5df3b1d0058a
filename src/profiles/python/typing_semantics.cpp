/*
 * Answers PythonProfile's questions about annotation text as written, without parsing it. It reads
 * the base name before the first bracket, the text inside that bracket, and the words the text
 * contains. An upper-case word outside the shared typing table counts as a domain type, and any
 * such word keeps an annotation from being loose. is_loose_annotation tests for Any, then for
 * mapping bases under any Optional layers, then for container pieces of a union.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "profiles/python/python_profile.h"
#include "profiles/python/typing_names.h"
#include "util/unicode_alphanumeric.h"
#include "util/unicode_case.h"
#include "util/utf8_text.h"
#include "util/name_lists.h"

namespace ravlet {
namespace {

constexpr std::array<std::string_view, 4> kMappingBases = {"MutableMapping", "Mapping", "dict", "Dict"};
constexpr std::array<std::string_view, 5> kMappingAnnotations = {"Any", "dict", "Dict", "Mapping", "MutableMapping"};
constexpr std::array<std::string_view, 5> kPrimitives = {"int", "str", "float", "bytes", "bool"};
constexpr std::array<std::string_view, 11> kContainerBases = {"set",  "Set",   "Any",   "dict",      "Dict",     "list",
                                                              "List", "tuple", "Tuple", "frozenset", "FrozenSet"};

// Returns the text before the first '[' or '<', trimmed: "Dict[str, int]" gives "Dict", and text
// with neither is returned whole, trimmed.
std::string_view base_name(std::string_view annotation) {
  return trim_white_space(annotation.substr(0, annotation.find_first_of("[<")));
}

// Drops only one final ']': "Optional[List[int]]" gives "List[int]", and text without '[' gives
// empty text.
std::string_view inner_text(std::string_view annotation) {
  std::size_t open = annotation.find('[');
  if (open == std::string_view::npos) return {};
  std::string_view inner = annotation.substr(open + 1);
  if (inner.ends_with(']')) inner.remove_suffix(1);
  return inner;
}

// Calls `visit` with each maximal run of letters, digits and underscores; stops when it returns true.
template <typename Visit>
bool any_word(std::string_view text, Visit&& visit) {
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  // Runs one step past the end with length 0, a non-word step, so a word ending the text is still
  // visited. Any decoded length of 0 counts as a non-word step and advances one byte.
  while (pos <= text.size()) {
    char32_t code_point = 0;
    std::size_t length = 0;
    if (pos < text.size()) {
      Utf8Character decoded = decode_utf8_character(text, pos);
      code_point = decoded.code_point;
      length = decoded.length;
    }
    bool word_char = length != 0 && (code_point == U'_' || is_alphanumeric(code_point));
    if (word_char && start == std::string_view::npos) start = pos;
    if (!word_char && start != std::string_view::npos) {
      if (visit(text.substr(start, pos - start))) return true;
      start = std::string_view::npos;
    }
    pos += length == 0 ? 1 : length;
  }
  return false;
}

// "Hit" is foreign, and so is "Generator", being upper-case but not a typing word; "List" and
// "str" are not.
bool is_foreign_type_word(std::string_view word) {
  if (word.empty()) return false;
  Utf8Character first = decode_utf8_character(word, 0);
  if (first.length == 0 || !is_uppercase(first.code_point)) return false;
  return !python::is_typing_word(word);
}

bool has_foreign_type_word(std::string_view annotation) { return any_word(annotation, is_foreign_type_word); }

// Splits on '|' and tests each piece's base: "int | list[str]" has pieces "int " and " list[str]",
// and the second piece's base, list, is a container.
bool is_container_piece(std::string_view annotation) {
  std::size_t start = 0;
  while (true) {
    std::size_t bar = annotation.find('|', start);
    std::string_view piece = annotation.substr(start, bar == std::string_view::npos ? bar : bar - start);
    std::string_view base = base_name(piece);
    if (base != "Optional" && is_one_of(base, kContainerBases)) return true;
    if (bar == std::string_view::npos) return false;
    start = bar + 1;
  }
}

}  // namespace

std::optional<AnnotationLooseness> PythonProfile::is_loose_annotation(std::string_view annotation) const {
  // Compares whole words only, so "AnyStr" does not count as Any.
  if (any_word(annotation, [](std::string_view word) { return word == "Any"; })) return AnnotationLooseness::any;
  // A plain substring test, so any text containing Literal is never loose.
  if (annotation.find("Literal") != std::string_view::npos) return std::nullopt;
  if (has_foreign_type_word(annotation)) return std::nullopt;
  std::string_view current = annotation;
  // Peels Optional layers: "Optional[Dict[str, int]]" reaches Dict and is a mapping. An Optional
  // without brackets yields empty text, whose base matches nothing, which ends the loop.
  while (true) {
    std::string_view base = base_name(current);
    if (is_one_of(base, kMappingBases)) return AnnotationLooseness::mapping;
    if (base != "Optional") break;
    current = inner_text(current);
  }
  if (is_container_piece(annotation)) return AnnotationLooseness::container;
  // "Optional[list[int]]" fails the union test, because its only piece has base Optional; its
  // inner text is then found to be a container.
  if (base_name(annotation) == "Optional" &&
      is_loose_annotation(inner_text(annotation)) == AnnotationLooseness::container) {
    return AnnotationLooseness::container;
  }
  return std::nullopt;
}

// Compares the base only: "bool | None" has no bracket, so its base is the whole text and it does
// not count.
bool PythonProfile::is_bool_annotation(std::string_view annotation) const { return base_name(annotation) == "bool"; }

// Any counts as a mapping annotation here, though kMappingBases leaves it out.
bool PythonProfile::is_mapping_annotation(std::string_view annotation) const {
  return is_one_of(base_name(annotation), kMappingAnnotations);
}

bool PythonProfile::mentions_domain_type(std::string_view annotation) const {
  return has_foreign_type_word(annotation);
}

bool PythonProfile::is_primitive_annotation(std::string_view annotation) const {
  return is_one_of(base_name(annotation), kPrimitives);
}

bool python::is_domain_type_word(std::string_view word) { return is_foreign_type_word(word); }

}  // namespace ravlet
