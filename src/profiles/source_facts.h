#pragma once
// The per-file facts every analysis reads instead of the syntax tree. Built once by the syntax
// walk, then shared read-only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "findings/symbol_kind.h"
#include "profiles/import_record.h"

namespace ravlet {

// Lets the text-keyed containers below be searched with a string_view, without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// A (function name, parameter name) key.
struct NamePair {
  std::string first;
  std::string second;
  friend bool operator==(const NamePair&, const NamePair&) = default;
};

struct NamePairHash {
  std::size_t operator()(const NamePair& pair) const noexcept {
    std::size_t first = std::hash<std::string_view>{}(pair.first);
    return first ^ (std::hash<std::string_view>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
  }
};

// Where one token lies. Lines are 1-based.
struct TokenPosition {
  std::uint32_t file_index = 0;
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  friend bool operator==(const TokenPosition&, const TokenPosition&) = default;
};

struct TypeAlias {
  std::string name;
  std::string value;
  std::uint32_t line = 0;
  friend bool operator==(const TypeAlias&, const TypeAlias&) = default;
};

struct AnnotationFacts {
  // (function name, parameter name) -> annotation; functions are keyed by bare name.
  std::unordered_map<NamePair, std::string, NamePairHash> parameter_annotations;
  // Plain variable name -> its annotation or inferred class.
  TextMap<std::string> variable_types;
  // Source text of an attribute target such as "self.x" -> its annotation or inferred class.
  TextMap<std::string> attribute_types;
  // Function name -> return annotation.
  TextMap<std::string> return_annotations;
  // Module-level aliases in document order.
  std::vector<TypeAlias> type_aliases;
};

// A comment's first and last line.
struct LineSpan {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

struct MethodDefinition {
  std::string name;
  std::uint64_t line = 0;
  friend bool operator==(const MethodDefinition&, const MethodDefinition&) = default;
};

// One function or method. Only what the class records and the dead-code passes read so far.
struct FunctionFacts {
  std::string name;  // empty when the name cannot be read
  std::uint64_t start_line = 0;  // the def line, after any decorators
  std::uint64_t end_line = 0;
  bool is_method = false;  // defined directly in a class body
  // Attribute names read on `self` in the body (calls included), and those called on it;
  // nested functions and lambdas are not part of the body.
  TextSet self_attributes;
  TextSet self_calls;
};

// A typed class-body attribute.
struct ClassAttribute {
  std::string name;
  std::string type_text;  // the annotation with white space runs collapsed, else the inferred type
  std::optional<std::string> inferred_type;  // from a constructor-call value
  std::uint64_t line = 0;
  bool has_annotation = false;  // `type_text` comes from a written annotation
  friend bool operator==(const ClassAttribute&, const ClassAttribute&) = default;
};

struct ClassFacts {
  std::string name;  // empty when the name cannot be read
  std::uint64_t start_line = 0;  // the class line, after any decorators
  std::uint64_t end_line = 0;
  std::vector<std::string> bases;  // names and dotted names only
  bool is_abstract = false;
  std::vector<std::string> methods;  // body order, repeats kept
  // Filled by the walk once every function of the file is known.
  TextMap<TextSet> self_attributes_by_method;
  TextMap<TextSet> self_calls_by_method;
  std::vector<std::string> stub_methods;  // bodies that only pass or raise NotImplementedError
  std::vector<ClassAttribute> attributes;
};

struct SourceFacts {
  // The token stream: entry i of the three lists describes token i.
  std::vector<std::uint8_t> token_classes;
  std::vector<TokenPosition> token_positions;
  std::vector<std::uint64_t> token_hashes;

  // In document order; future imports give none.
  std::vector<ImportRecord> imports;

  // Module-level names in document order, repeats kept. A def or class replaces the kind and
  // line of an earlier binding; an assignment only fills a name that has none yet.
  std::vector<std::string> top_level_names;
  TextMap<SymbolKind> top_level_kinds;
  TextMap<std::uint32_t> top_level_lines;

  // Functions defined directly in a class body, in document order.
  std::vector<MethodDefinition> method_defs;

  // String items of the last module-level assignment to __all__.
  std::optional<std::vector<std::string>> dunder_all;

  // Decorated module-level definition -> its decorator names in order.
  TextMap<std::vector<std::string>> decorators_by_name;

  // Identifier text -> occurrences, leaving out import statements and stand-alone strings.
  TextMap<std::uint32_t> name_counts;

  // obj.attr with a plain-name object: obj -> {attr}.
  TextMap<TextSet> attributes_by_name;
  // Any other object: the object's source text -> {attr}.
  TextMap<TextSet> attributes_by_object;
  // f().attr: the callee's last dotted segment -> {attr}.
  TextMap<TextSet> call_result_attributes;

  // Non-empty contents of string literals.
  TextSet string_literals;
  // Attribute names used on objects that are not plain names.
  TextSet attribute_names;

  // Every function and class of the file in document order, nested ones included.
  std::vector<FunctionFacts> functions;
  std::vector<ClassFacts> classes;

  AnnotationFacts annotations;

  // Every comment, in document order.
  std::vector<LineSpan> comment_spans;
};

}  // namespace ravlet
