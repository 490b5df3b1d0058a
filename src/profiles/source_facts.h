#pragma once
// The per-file facts every analysis reads instead of the syntax tree. Built once by the syntax
// walk, then shared read-only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Copies `text` into a text-keyed set only when it is not there yet.
template <typename Set>
void insert_text(Set& set, std::string_view text) {
  if (set.find(text) == set.end()) set.emplace(text);
}

// Texts gathered while a file is read, then kept sorted and once each. A scan keeps every
// file's facts to its end: a hash set's nodes and buckets would cost several times the texts.
class TextList {
 public:
  // Repeats are dropped by `seal`; until then the list only grows.
  void add(std::string_view text) { texts_.emplace_back(text); }
  // Sorts, drops repeats and returns the spare room; called once the file is read.
  void seal();
  bool contains(std::string_view text) const;
  bool empty() const { return texts_.empty(); }
  std::size_t size() const { return texts_.size(); }
  std::vector<std::string>::const_iterator begin() const { return texts_.begin(); }
  std::vector<std::string>::const_iterator end() const { return texts_.end(); }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
};

// The value kept for `text`, made when there is none yet; the text is copied only then.
template <typename Value>
Value& text_entry(TextMap<Value>& map, std::string_view text) {
  auto it = map.find(text);
  if (it == map.end()) it = map.emplace(std::string(text), Value{}).first;
  return it->second;
}

// Attribute names read on objects that are no plain name, by the object's source text. The
// objects of one chain are prefixes of its outermost one (`a.b.c.d` reads c on `a.b` and d on
// `a.b.c`), and those inside a call's arguments lie within the call, so the texts are kept once,
// as the outermost spans around them: a chain of N links on a long base would otherwise hold
// the base N times.
class ObjectAttributes {
 public:
  // Once the walk ends a key's text moves to the map's own copy of the same bytes, which keeps
  // its hash and its place.
  struct Key {
    mutable std::string_view text;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    std::size_t operator()(const Key& key) const noexcept { return (*this)(key.text); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static std::string_view text(std::string_view text) { return text; }
    static std::string_view text(const Key& key) { return key.text; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      return text(a) == text(b);
    }
  };
  using Map = std::unordered_map<Key, TextSet, KeyHash, KeyEqual>;

  ObjectAttributes() = default;
  ObjectAttributes(const ObjectAttributes& other);
  ObjectAttributes& operator=(const ObjectAttributes& other);
  ObjectAttributes(ObjectAttributes&&) noexcept = default;
  ObjectAttributes& operator=(ObjectAttributes&&) noexcept = default;

  // `object` must stay readable until `keep_texts`: the walk passes views into its source.
  void insert(std::string_view object, std::string_view attribute);
  // Copies the texts the keys view into storage of their own; the walk calls it before its
  // source goes.
  void keep_texts();

  const TextSet* find(std::string_view object) const;
  Map::const_iterator begin() const { return entries_.begin(); }
  Map::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::size_t kept_text_bytes() const { return kept_size_; }

 private:
  bool is_kept(std::string_view text) const;

  Map entries_;
  std::unique_ptr<char[]> kept_;  // never SSO storage: moving the map must leave the keys' bytes in place
  std::size_t kept_size_ = 0;
};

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
  // Module-level aliases whose value is a loose or primitive type, in document order.
  std::vector<TypeAlias> type_aliases;
};

// The reads of attributes on plain names where the reading code gives the name a type: in the
// reading function, a function around it, or at module level (a parameter's or a variable's
// annotation, a constructor call). Kept once each, by index into the sorted texts.
struct TypedReads {
  struct Read {
    std::uint32_t type;       // into `types`
    std::uint32_t attribute;  // into `attributes`
    friend auto operator<=>(const Read&, const Read&) = default;
  };
  std::vector<std::string> types;       // annotations and constructed classes, as written
  std::vector<std::string> attributes;  // the names read
  std::vector<Read> reads;              // sorted by type
  // By attribute: no read on a plain name of no known type reads it as well.
  std::vector<bool> only_typed;

  // Whether every read of `attribute` on a plain name in the file is on a typed one.
  bool is_only_typed(std::string_view attribute) const {
    auto found = std::lower_bound(attributes.begin(), attributes.end(), attribute);
    return found != attributes.end() && *found == attribute && only_typed[found - attributes.begin()];
  }
  friend bool operator==(const TypedReads&, const TypedReads&) = default;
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

// A text with the line it was seen on.
struct TextLine {
  std::string text;
  std::uint64_t line = 0;
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A call of a plain function or of a method on a plainly named receiver.
struct CallSite {
  std::string name;      // "receiver.method" for a method call, else the function name
  std::string receiver;  // empty for a plain call
  std::string method;    // the method name, or the function name of a plain call
  std::uint64_t line = 0;
  bool is_method_call = false;
  // Line of the innermost conditional branch around the call within its function; 0 for none.
  std::uint64_t branch_line = 0;
  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// Loops and calls of one function body, in body order (an enclosing call before its arguments).
struct LoopCallFacts {
  std::vector<TextLine> loops;           // iterable text (empty for while and long headers), line
  std::vector<TextLine> nested_loops;    // loops inside another loop of the function
  std::vector<TextLine> sorts_in_loops;  // receiver of a `.sort()` inside a loop, line
  std::vector<CallSite> iteration_calls;  // calls that walk a named collection (receiver = collection)
  std::vector<CallSite> calls;           // method calls only
  std::vector<CallSite> calls_in_loops;  // sort calls left out
};

// A call of a bare name that hands over a parameter of the calling function: positional
// arguments in order, each the parameter's name or empty for any other expression, so positions
// line up with the callee's parameters.
struct CallArguments {
  std::string callee;
  std::vector<std::string> arguments;
  friend bool operator==(const CallArguments&, const CallArguments&) = default;
};

// The class or function whose body holds a definition, so that the definition can be named as
// Python names it.
struct EnclosingDefinition {
  enum class Kind : std::uint8_t { none, function, class_ };
  Kind kind = Kind::none;  // none: defined at module level
  std::uint32_t index = 0;  // into the file's `functions` or `classes`, always an earlier entry
  friend bool operator==(const EnclosingDefinition&, const EnclosingDefinition&) = default;
};

// One function or method. Nested functions and lambdas are not part of a body: they never
// add to the counts of the function around them.
struct FunctionFacts {
  std::string name;  // empty when the name cannot be read
  std::uint64_t start_line = 0;  // the def line, after any decorators
  std::uint64_t end_line = 0;
  std::vector<std::string> parameters;
  std::vector<std::string> packed_parameters;  // the names of *args and **kwargs
  std::uint64_t max_nesting = 0;  // deepest if/for/while/try/with nesting
  std::uint64_t return_count = 0;
  std::uint64_t branch_count = 0;  // decision points; cyclomatic complexity is one more
  std::uint64_t collapsible_if_count = 0;
  std::vector<std::uint64_t> nested_ternary_lines;
  std::uint64_t cognitive_complexity = 0;
  std::uint64_t magic_number_count = 0;
  std::uint64_t comment_lines = 0;  // comments whose innermost function is this one
  std::uint64_t max_attribute_chain = 0;
  bool is_method = false;  // defined directly in a class body
  TextMap<std::uint64_t> assignment_counts;
  TextMap<std::uint64_t> receiver_attribute_counts;
  // Attribute names read on `self` in the body (calls included), and those called on it. The
  // walk moves a method's two sets into its class's maps.
  TextSet self_attributes;
  TextSet self_calls;
  TextMap<TextSet> string_key_subscripts;  // name -> string keys it is subscripted with
  std::vector<CallArguments> call_arguments;
  TextSet validated_names;
  TextSet returned_calls;
  TextSet mutated_names;
  TextSet attribute_mutated_names;
  std::vector<std::uint64_t> short_default_lines;
  std::uint64_t max_returned_tuple = 0;
  std::uint64_t literal_membership_count = 0;
  LoopCallFacts loop_call_facts;
  bool is_nested = false;  // defined directly in another function's body
  std::string enclosing_function;
  EnclosingDefinition enclosing;
  // An @overload signature: with the others of its name and enclosing definition, and the
  // implementation, one function.
  bool is_overload = false;
  std::uint64_t bare_except_count = 0;
  std::uint64_t empty_fallback_count = 0;
  std::uint64_t repeated_guard_count = 0;

  // A parameter or an assignment of the body binds `name`: in the body the name holds that, not
  // what the module binds to it.
  bool binds_locally(std::string_view name) const {
    return assignment_counts.contains(name) || std::find(parameters.begin(), parameters.end(), name) != parameters.end();
  }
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
  EnclosingDefinition enclosing;
  std::vector<std::string> bases;  // names and dotted names only
  // The base expressions `bases` leaves out, keywords aside: a subscripted name by that name
  // (`Generic` of `Generic[T]`), anything else (a call, a splat) as empty text.
  std::vector<std::string> other_bases;
  bool is_abstract = false;
  std::vector<std::string> methods;  // body order, repeats kept
  std::vector<std::uint64_t> method_lines;  // the def line of each entry of `methods`
  // Filled by the walk once every function of the file is known.
  TextMap<TextSet> self_attributes_by_method;
  TextMap<TextSet> self_calls_by_method;
  std::vector<std::string> stub_methods;  // bodies that only pass or raise NotImplementedError
  std::vector<ClassAttribute> attributes;
  // Bare names the body reads while the class is being created, which Python looks up in the
  // class's own namespace: statements, decorators, default values, bases of nested classes. Not
  // function bodies, lambdas or comprehensions past their first iterable, which look names up
  // outside the class, and not a statement's reads of a name it binds again (`x = property(x)`,
  // `@x.setter def x`).
  TextSet body_reads;
};

struct SourceFacts {
  // The token stream: entry i of the three lists describes token i. Empty when the scan runs
  // without the duplication detector.
  std::vector<std::uint8_t> token_classes;
  std::vector<TokenPosition> token_positions;
  std::vector<std::uint64_t> token_hashes;

  // In document order; future imports give none.
  std::vector<ImportRecord> imports;

  // Module-level names in document order, repeats kept. A def or class replaces the kind and
  // line of an earlier binding; an assignment only fills a name that has none yet. With
  // `dunder_all` and `decorators_by_name`: what the module defines and exports, which the Python
  // profile gathers in python/module_names.cpp.
  std::vector<std::string> top_level_names;
  TextMap<SymbolKind> top_level_kinds;
  TextMap<std::uint32_t> top_level_lines;

  // Functions defined directly in a class body, in document order.
  std::vector<MethodDefinition> method_defs;

  // String items of the last module-level assignment to __all__.
  std::optional<std::vector<std::string>> dunder_all;

  // Decorated module-level definition -> its decorator names in order.
  TextMap<std::vector<std::string>> decorators_by_name;

  // From here to `attribute_names`: what the module uses, which the Python profile gathers in
  // python/name_uses.cpp.
  //
  // Identifier text -> occurrences, leaving out import statements and stand-alone strings.
  TextMap<std::uint32_t> name_counts;

  // obj.attr with a plain-name object: obj -> {attr}.
  TextMap<TextSet> attributes_by_name;
  // Any other object: the object's source text -> {attr}.
  ObjectAttributes attributes_by_object;
  // f().attr: the callee's last dotted segment -> {attr}.
  TextMap<TextSet> call_result_attributes;

  // Non-empty contents of string literals that could be a name: no white space or punctuation.
  TextList string_literals;
  // Contents of string literals spelled as a dotted path (`pkg.mod.Name`): code loads modules and
  // symbols by such paths (configuration, import by name).
  TextList dotted_strings;
  // Attribute names used on objects that are not plain names.
  TextSet attribute_names;
  // The reads of `attributes_by_name` on names the code types where it reads them; null when
  // there is none, as in most files.
  std::shared_ptr<const TypedReads> typed_reads;
  // What imports bind (a bound name, or `a.b` of `import a.b`) read as a whole value: passed,
  // returned, stored or assigned, not only read from as `x.attr`. A module the file holds that
  // way may be read through any of its names.
  TextList imports_read_as_values;
  // Longer paths through what an import binds (`a.b` after `import a`, `p.m` after `from x
  // import p`) read as a whole value the same way; the graph learns which of them are modules.
  TextList paths_read_as_values;
  // The module reads its own namespace as a whole (`globals().values()`, `globals()[name]`,
  // `vars()` handed on): it holds itself as a value, and may reach any of its names that way.
  bool reads_own_namespace = false;

  // Every function and class of the file in document order, nested ones included.
  std::vector<FunctionFacts> functions;
  std::vector<ClassFacts> classes;

  AnnotationFacts annotations;

  // The class of the instance a name holds, from an annotation or a constructor call. Names
  // inside a function are keyed by the function's bare name, so same-named functions share
  // entries and the later binding wins.
  std::unordered_map<NamePair, std::string, NamePairHash> function_instance_bindings;
  TextMap<std::string> file_instance_bindings;  // module-level names

  // Every comment, in document order.
  std::vector<LineSpan> comment_spans;
};

// The name Python gives a definition of `facts` as its `__qualname__`, which tells apart the
// same-named methods of two classes: `Order.__init__`, `outer.<locals>.inner`, `Outer.Inner`.
std::string qualified_name(const SourceFacts& facts, const FunctionFacts& function);
std::string qualified_name(const SourceFacts& facts, const ClassFacts& class_facts);

}  // namespace ravlet
