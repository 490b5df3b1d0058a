#include "profiles/python/name_uses.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

#include "profiles/python/node_readers.h"
#include "util/dotted_name.h"
#include "util/utf8_text.h"

namespace ravlet::python {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || byte == '_' || is_digit(c) || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Only a literal that could equal a name is ever looked up in the string literals (is a
// member's name quoted somewhere?), so one holding a character no name holds, such as white space
// or punctuation, is not kept: long documentation texts would otherwise fill the facts. Bytes
// of other scripts may belong to a name and are kept.
bool could_be_name(std::string_view text) { return std::all_of(text.begin(), text.end(), is_name_byte); }

// No module path is longer; a longer text is data, and each of its dots would cost a lookup.
constexpr std::size_t kMaxDottedPath = 256;

// `a.b.C`: names joined by single dots, none starting with a digit, so that versions ("1.2"),
// file names with a dash and prose stay out.
bool is_dotted_path(std::string_view text) {
  if (text.size() > kMaxDottedPath) return false;
  bool dotted = false;
  bool segment_start = true;
  for (char c : text) {
    if (c == '.') {
      if (segment_start) return false;
      dotted = true;
      segment_start = true;
      continue;
    }
    if (!is_name_byte(c) || (segment_start && is_digit(c))) return false;
    segment_start = false;
  }
  return dotted && !segment_start;
}

bool is_constant_word(std::string_view word) { return word == "None" || word == "True" || word == "False"; }

// A chain's object texts add up to the square of its length; no type's path is longer.
constexpr std::size_t kMostChainReads = 8;

// The names of a type written as text, `Sequence[pkg.Item] | None`, recorded as the same
// annotation written as code records them: each name counts once, and each chain `a.b.c` reads b
// on a and c on a.b. `text` views the source, as the attribute facts' keys must.
void record_type_text_uses(std::string_view text, SourceFacts& facts, ReceiverReads& reads) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_name_byte(text[at])) {
      ++at;
      continue;
    }
    const std::size_t chain_start = at;
    if (is_digit(text[at])) {
      while (at < text.size() && is_name_byte(text[at])) ++at;
      continue;
    }
    std::string_view previous;  // the name before this one in the chain
    for (std::size_t position = 0;; ++position) {
      const std::size_t start = at;
      while (at < text.size() && is_name_byte(text[at])) ++at;
      const std::string_view name = text.substr(start, at - start);
      if (position == 0 && is_constant_word(name)) break;
      ++text_entry(facts.name_counts, name);
      if (position == 1) {
        insert_text(text_entry(facts.attributes_by_name, previous), name);
        reads.read(previous, name, ReceiverReads::kInString);
      } else if (position > 1 && position <= kMostChainReads) {
        facts.attributes_by_object.insert(text.substr(chain_start, start - 1 - chain_start), name);
        insert_text(facts.attribute_names, name);
      }
      if (at + 1 >= text.size() || text[at] != '.' || !is_name_byte(text[at + 1]) || is_digit(text[at + 1])) break;
      previous = name;
      ++at;
    }
  }
}

// The type of a type comment (`x = []  # type: List[Item]`, `# type: (int, str) -> bool` below a
// def), which type checkers read as they read an annotation; nothing for another comment and for
// `# type: ignore`. A comment after the type is no part of it.
std::optional<std::string_view> type_comment_type(std::string_view comment) {
  constexpr std::string_view kMarker = "type:";
  constexpr std::string_view kIgnore = "ignore";
  if (!comment.starts_with('#')) return std::nullopt;
  std::string_view rest = trim_white_space_start(comment.substr(1));
  if (!rest.starts_with(kMarker)) return std::nullopt;
  rest = trim_white_space(rest.substr(kMarker.size()));
  rest = rest.substr(0, rest.find('#'));
  if (rest.starts_with(kIgnore) && (rest.size() == kIgnore.size() || !is_name_byte(rest[kIgnore.size()]))) {
    return std::nullopt;
  }
  return rest;
}

// A child of `parent` whose value the program keeps or hands on, rather than only reads from.
bool holds_kept_value(NodeKind parent, const TSTreeCursor& cursor) {
  switch (parent) {
    case NodeKind::argument_list:
    case NodeKind::return_statement:
    case NodeKind::yield:
    case NodeKind::list:
    case NodeKind::tuple:
    case NodeKind::set:
    case NodeKind::expression_list:
    case NodeKind::pair:
    case NodeKind::conditional_expression:
      return true;
    case NodeKind::keyword_argument:
    case NodeKind::default_parameter:
    case NodeKind::typed_default_parameter:
    case NodeKind::named_expression:
      return ts_tree_cursor_current_field_id(&cursor) == fields().value;
    case NodeKind::assignment:
    case NodeKind::augmented_assignment:
      return ts_tree_cursor_current_field_id(&cursor) == fields().right;
    case NodeKind::lambda:
      return ts_tree_cursor_current_field_id(&cursor) == fields().body;
    default:
      return false;
  }
}

// `f().name` or `a.f().name`: kept under the callee's last dotted segment.
void record_call_result_attribute(TSNode call, std::string_view name, std::string_view source, SourceFacts& facts) {
  TSNode function = field(call, fields().function);
  auto function_text = node_text(function, source);
  if (!function_text) return;
  std::string_view key;
  switch (kind_of(function)) {
    case NodeKind::identifier:
      key = *function_text;
      break;
    case NodeKind::attribute:
      key = last_dotted_segment(*function_text);
      break;
    default:
      return;
  }
  insert_text(text_entry(facts.call_result_attributes, key), name);
}

// The text of a string literal with nothing interpolated, spelled as a name could be.
std::optional<std::string_view> spelled_name(TSNode node, std::string_view source) {
  if (kind_of(node) != NodeKind::string) return std::nullopt;
  std::optional<std::string_view> text;
  bool plain = true;
  for_each_named_child(node, [&](TSNode child) {
    if (kind_of(child) == NodeKind::string_content) {
      text = text ? std::nullopt : node_text(child, source);
    } else if (std::string_view(ts_node_type(child)) == "interpolation") {
      plain = false;
    }
  });
  if (!plain || !text || text->empty() || !could_be_name(*text)) return std::nullopt;
  return text;
}

// Methods of the namespace that read or write only the one key they are given.
bool reads_one_key(std::string_view method) {
  return method == "get" || method == "pop" || method == "setdefault" || method == "__getitem__";
}
bool only_writes(std::string_view method) {
  return method == "update" || method == "clear" || method == "__setitem__" || method == "__delitem__" ||
         method == "__contains__";
}

NamespaceRead read_of_key(TSNode key, std::string_view source) {
  if (auto name = spelled_name(key, source)) return {NamespaceRead::Kind::one_name, *name};
  return {NamespaceRead::Kind::whole, {}};
}

}  // namespace

NamespaceRead namespace_read(TSNode call, TSNode holder, TSNode holder_of_holder, std::string_view source) {
  constexpr NamespaceRead kWhole{NamespaceRead::Kind::whole, {}};
  const NodeKind outer = is_null(holder_of_holder) ? NodeKind::other : kind_of(holder_of_holder);
  switch (kind_of(holder)) {
    case NodeKind::subscript: {
      if (!same_node(field(holder, fields().value), call)) return kWhole;
      const bool stored = outer == NodeKind::assignment && same_node(field(holder_of_holder, fields().left), holder);
      if (stored || outer == NodeKind::delete_statement) return {};
      return read_of_key(field(holder, fields().subscript), source);
    }
    case NodeKind::attribute: {
      auto method = node_text(field(holder, fields().attribute), source);
      if (!method) return kWhole;
      if (only_writes(*method)) return {};
      const bool called = outer == NodeKind::call && same_node(field(holder_of_holder, fields().function), holder);
      if (!called || !reads_one_key(*method)) return kWhole;
      TSNode arguments = field(holder_of_holder, fields().arguments);
      return is_null(arguments) ? kWhole : read_of_key(first_element(arguments), source);
    }
    case NodeKind::comparison_operator:
    case NodeKind::expression_statement:
      return {};
    default:
      return kWhole;
  }
}

std::string_view record_identifier_use(TSNode identifier, std::string_view source, SourceFacts& facts) {
  auto text = node_text(identifier, source);
  if (!text) return {};
  ++text_entry(facts.name_counts, *text);
  return *text;
}

std::string_view record_attribute_use(TSNode attribute, std::string_view source, bool with_call_result,
                                      std::size_t function, SourceFacts& facts, ReceiverReads& reads) {
  auto name = node_text(field(attribute, fields().attribute), source);
  if (!name) return {};
  TSNode object = field(attribute, fields().object);
  NodeKind object_kind = kind_of(object);
  auto object_text = node_text(object, source);
  if (object_kind == NodeKind::identifier && object_text) {
    insert_text(text_entry(facts.attributes_by_name, *object_text), *name);
    reads.read(*object_text, *name, function);
    return *name;
  }
  if (object_text) facts.attributes_by_object.insert(*object_text, *name);
  insert_text(facts.attribute_names, *name);
  if (with_call_result && object_kind == NodeKind::call) record_call_result_attribute(object, *name, source, facts);
  return *name;
}

void record_comment_uses(std::string_view comment, SourceFacts& facts, ReceiverReads& reads) {
  if (std::optional<std::string_view> type = type_comment_type(comment)) record_type_text_uses(*type, facts, reads);
}

std::string_view record_string_uses(TSTreeCursor& cursor, std::string_view source, StringRole role,
                                    SourceFacts& facts, ReceiverReads& reads) {
  if (!ts_tree_cursor_goto_first_child(&cursor)) return {};
  std::string_view held;
  do {
    TSNode child = ts_tree_cursor_current_node(&cursor);
    if (kind_of(child) != NodeKind::string_content) continue;
    auto content = node_text(child, source);
    if (!content || content->empty()) break;
    if (could_be_name(*content)) {
      facts.string_literals.add(*content);
    } else if (role != StringRole::other_name && is_dotted_path(*content)) {
      if (role == StringRole::constant) {
        held = *content;
      } else {
        facts.dotted_strings.add(*content);
      }
    }
    if (role == StringRole::type) record_type_text_uses(*content, facts, reads);
    break;
  } while (ts_tree_cursor_goto_next_sibling(&cursor));
  ts_tree_cursor_goto_parent(&cursor);
  record_interpolation_uses(cursor, source, facts, reads);
  return held;
}

// No tokens come from here: the token stream stops at strings.
void record_interpolation_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts,
                               ReceiverReads& reads) {
  if (!ts_tree_cursor_goto_first_child(&cursor)) return;
  do {
    TSNode child = ts_tree_cursor_current_node(&cursor);
    if (!ts_node_is_named(child)) continue;
    NodeKind kind = kind_of(child);
    if (kind == NodeKind::identifier) {
      record_identifier_use(child, source, facts);
      continue;
    }
    if (kind == NodeKind::attribute) record_attribute_use(child, source, false, ReceiverReads::kInString, facts, reads);
    record_interpolation_uses(cursor, source, facts, reads);
  } while (ts_tree_cursor_goto_next_sibling(&cursor));
  ts_tree_cursor_goto_parent(&cursor);
}

void FunctionNesting::enter_function(std::size_t index, std::size_t enclosing) {
  if (enclosing_.size() <= index) enclosing_.resize(index + 1, kModuleLevel);
  enclosing_[index] = enclosing;
}

void ValueReads::note(TSNode child, NodeKind child_kind, NodeKind parent_kind, const TSTreeCursor& cursor,
                      std::size_t function, std::string_view source) {
  if (!holds_kept_value(parent_kind, cursor)) return;
  if (child_kind == NodeKind::attribute && !is_plain_dotted_name(child)) return;
  if (auto text = node_text(child, source)) reads_.push_back(Read{*text, function});
}

void ValueReads::note_namespace_read(TSNode object, std::size_t function, std::string_view source) {
  if (!is_plain_dotted_name(object)) return;
  if (auto text = node_text(object, source)) reads_.push_back(Read{*text, function});
}

// A parameter or a local variable of the same name hides the import in the function's body.
bool ValueReads::bound_in_function(const FunctionNesting& nesting, const SourceFacts& facts, const Read& read) const {
  const std::string_view name = first_dotted_segment(read.text);
  for (std::size_t index = read.function; index != kModuleLevel && index < facts.functions.size();
       index = nesting.enclosing(index)) {
    if (facts.functions[index].binds_locally(name)) return true;
  }
  return false;
}

void ValueReads::keep_imported(const FunctionNesting& nesting, SourceFacts& facts) const {
  if (reads_.empty() || facts.imports.empty()) return;
  // How the file spells what an import binds: the bound names, and the path `a.b` of
  // `import a.b`, which binds only `a`.
  std::vector<std::string_view> spellings;
  std::vector<std::string_view> bound;
  for (const ImportRecord& record : facts.imports) {
    bound.insert(bound.end(), record.bound_names.begin(), record.bound_names.end());
    if (record.binds_first_segment_only()) spellings.push_back(record.module);
  }
  std::sort(bound.begin(), bound.end());
  spellings.insert(spellings.end(), bound.begin(), bound.end());
  std::sort(spellings.begin(), spellings.end());
  for (const Read& read : reads_) {
    const bool spelled = std::binary_search(spellings.begin(), spellings.end(), read.text);
    // `a.b.c` may be a module reached from the binding `a`; only the graph knows.
    const bool path = !spelled && read.text.find('.') != std::string_view::npos &&
                      std::binary_search(bound.begin(), bound.end(), first_dotted_segment(read.text));
    if ((!spelled && !path) || bound_in_function(nesting, facts, read)) continue;
    (spelled ? facts.imports_read_as_values : facts.paths_read_as_values).add(read.text);
  }
}

void ReceiverReads::note_untyped_early(std::string_view receiver) {
  if (std::find(read_untyped_early_.begin(), read_untyped_early_.end(), receiver) == read_untyped_early_.end()) {
    read_untyped_early_.push_back(receiver);
  }
}

void ReceiverReads::keep(std::string_view receiver, std::string_view attribute, std::size_t function) {
  // The texts lie in the source; a name does not reach 4 GiB.
  const auto start = [&](std::string_view text) { return static_cast<std::uint32_t>(text.data() - source_.data()); };
  reads_.push_back(Read{start(receiver), static_cast<std::uint32_t>(receiver.size()), start(attribute),
                        static_cast<std::uint32_t>(attribute.size()), static_cast<std::uint32_t>(function)});
}

void ReceiverReads::untyped_first_parameter(std::size_t function, std::string_view name) {
  if (first_parameters_.size() <= function) first_parameters_.resize(function + 1);
  first_parameters_[function] = name;
}

std::size_t ReceiverReads::function_of(const Read& read) {
  constexpr std::uint32_t kLow = static_cast<std::uint32_t>(FunctionNesting::kModuleLevel);
  if (read.function == kLow) return FunctionNesting::kModuleLevel;
  if (read.function == kLow - 1) return kInString;
  return read.function;
}

const std::string_view* ReceiverReads::type_of(const Read& read, const FunctionNesting& nesting,
                                               const SourceFacts& facts) const {
  if (function_of(read) == kInString) return nullptr;
  const std::string_view receiver = receiver_of(read);
  auto before = [](const Typing& typing, std::pair<std::size_t, std::string_view> key) {
    return std::pair(typing.function, typing.name) < key;
  };
  for (std::size_t function = function_of(read);; function = nesting.enclosing(function)) {
    // Sorted by function, then name, then order: the last of a run is the latest type.
    const std::pair key(function, receiver);
    auto first = std::lower_bound(typings_.begin(), typings_.end(), key, before);
    auto last = first;
    while (last != typings_.end() && last->function == function && last->name == receiver) ++last;
    if (last != first) return &std::prev(last)->type;
    if (function == FunctionNesting::kModuleLevel) return nullptr;
    if (function < facts.functions.size() && facts.functions[function].binds_locally(receiver)) return nullptr;
    if (std::binary_search(bindings_.begin(), bindings_.end(), key)) return nullptr;
  }
}

void ReceiverReads::keep_typed(const FunctionNesting& nesting, SourceFacts& facts) {
  if (typings_.empty() || reads_.empty()) return;
  std::sort(typings_.begin(), typings_.end(), [](const Typing& a, const Typing& b) {
    return std::tie(a.function, a.name, a.order) < std::tie(b.function, b.name, b.order);
  });
  std::sort(bindings_.begin(), bindings_.end());
  std::vector<std::string_view> typed_names;
  typed_names.reserve(typings_.size());
  for (const Typing& typing : typings_) typed_names.push_back(typing.name);
  std::sort(typed_names.begin(), typed_names.end());
  typed_names.erase(std::unique(typed_names.begin(), typed_names.end()), typed_names.end());

  // (type, attribute) of every read on a typed name, and the attributes read untyped on such names.
  std::vector<std::pair<std::string_view, std::string_view>> typed;
  std::vector<std::string_view> read_untyped;
  for (const Read& read : reads_) {
    if (!std::binary_search(typed_names.begin(), typed_names.end(), receiver_of(read))) continue;
    if (const std::string_view* type = type_of(read, nesting, facts)) {
      typed.emplace_back(*type, attribute_of(read));
    } else {
      read_untyped.push_back(attribute_of(read));
    }
  }
  if (typed.empty()) return;
  std::sort(typed.begin(), typed.end());
  typed.erase(std::unique(typed.begin(), typed.end()), typed.end());

  std::vector<std::string_view> attributes;
  for (const auto& [type, attribute] : typed) attributes.push_back(attribute);
  std::sort(attributes.begin(), attributes.end());
  attributes.erase(std::unique(attributes.begin(), attributes.end()), attributes.end());
  auto kept = std::make_shared<TypedReads>();
  kept->only_typed.assign(attributes.size(), true);
  auto drop = [&](std::string_view attribute) {
    auto found = std::lower_bound(attributes.begin(), attributes.end(), attribute);
    if (found != attributes.end() && *found == attribute) kept->only_typed[found - attributes.begin()] = false;
  };
  std::for_each(read_untyped.begin(), read_untyped.end(), drop);
  // Every read on a name no code types is untyped; the file's map holds each pair once. A name
  // that some code types and that reads settled early read untyped may have been read untyped
  // with any of its attributes.
  for (const auto& [receiver, read] : facts.attributes_by_name) {
    const bool typed_somewhere = std::binary_search(typed_names.begin(), typed_names.end(), std::string_view(receiver));
    const bool early = typed_somewhere && std::find(read_untyped_early_.begin(), read_untyped_early_.end(),
                                                    std::string_view(receiver)) != read_untyped_early_.end();
    if (typed_somewhere && !early) continue;
    for (const std::string& attribute : read) drop(attribute);
  }
  kept->attributes.assign(attributes.begin(), attributes.end());
  for (const auto& [type, attribute] : typed) {
    if (kept->types.empty() || kept->types.back() != type) kept->types.emplace_back(type);
    auto at = std::lower_bound(attributes.begin(), attributes.end(), attribute);
    kept->reads.push_back(TypedReads::Read{static_cast<std::uint32_t>(kept->types.size() - 1),
                                           static_cast<std::uint32_t>(at - attributes.begin())});
  }
  facts.typed_reads = std::move(kept);
}

}  // namespace ravlet::python
