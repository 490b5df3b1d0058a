#include "profiles/python/name_uses.h"

#include <algorithm>

#include "profiles/python/node_readers.h"
#include "util/dotted_name.h"

namespace ravlet::python {
namespace {

// Only a literal that could equal a name is ever looked up in the string literals (is a
// member's name quoted somewhere?), so one holding a character no name holds, such as white space
// or punctuation, is not kept: long documentation texts would otherwise fill the facts. Bytes
// of other scripts may belong to a name and are kept.
bool could_be_name(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool name_byte = byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                     (byte >= 'A' && byte <= 'Z');
    if (!name_byte) return false;
  }
  return true;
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

}  // namespace

void record_identifier_use(TSNode identifier, std::string_view source, SourceFacts& facts) {
  if (auto text = node_text(identifier, source)) ++text_entry(facts.name_counts, *text);
}

void record_attribute_use(TSNode attribute, std::string_view source, bool with_call_result, SourceFacts& facts) {
  auto name = node_text(field(attribute, fields().attribute), source);
  if (!name) return;
  TSNode object = field(attribute, fields().object);
  NodeKind object_kind = kind_of(object);
  auto object_text = node_text(object, source);
  if (object_kind == NodeKind::identifier && object_text) {
    insert_text(text_entry(facts.attributes_by_name, *object_text), *name);
    return;
  }
  if (object_text) facts.attributes_by_object.insert(*object_text, *name);
  insert_text(facts.attribute_names, *name);

  if (!with_call_result || object_kind != NodeKind::call) return;
  TSNode function = field(object, fields().function);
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
  insert_text(text_entry(facts.call_result_attributes, key), *name);
}

void record_string_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts) {
  if (!ts_tree_cursor_goto_first_child(&cursor)) return;
  do {
    TSNode child = ts_tree_cursor_current_node(&cursor);
    if (kind_of(child) != NodeKind::string_content) continue;
    auto content = node_text(child, source);
    if (content && !content->empty() && could_be_name(*content)) insert_text(facts.string_literals, *content);
    break;
  } while (ts_tree_cursor_goto_next_sibling(&cursor));
  ts_tree_cursor_goto_parent(&cursor);
  record_interpolation_uses(cursor, source, facts);
}

// No tokens come from here: the token stream stops at strings.
void record_interpolation_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts) {
  if (!ts_tree_cursor_goto_first_child(&cursor)) return;
  do {
    TSNode child = ts_tree_cursor_current_node(&cursor);
    if (!ts_node_is_named(child)) continue;
    NodeKind kind = kind_of(child);
    if (kind == NodeKind::identifier) {
      record_identifier_use(child, source, facts);
      continue;
    }
    if (kind == NodeKind::attribute) record_attribute_use(child, source, false, facts);
    record_interpolation_uses(cursor, source, facts);
  } while (ts_tree_cursor_goto_next_sibling(&cursor));
  ts_tree_cursor_goto_parent(&cursor);
}

void ValueReads::enter_function(std::size_t index, std::size_t enclosing) {
  if (enclosing_.size() <= index) enclosing_.resize(index + 1, kModuleLevel);
  enclosing_[index] = enclosing;
}

void ValueReads::note(TSNode child, NodeKind child_kind, NodeKind parent_kind, const TSTreeCursor& cursor,
                      std::size_t function, std::string_view source) {
  if (!holds_kept_value(parent_kind, cursor)) return;
  if (child_kind == NodeKind::attribute && !is_plain_dotted_name(child)) return;
  if (auto text = node_text(child, source)) reads_.push_back(Read{*text, function});
}

// A parameter or a local variable of the same name hides the import in the function's body.
bool ValueReads::bound_in_function(const SourceFacts& facts, const Read& read) const {
  const std::string_view name = first_dotted_segment(read.text);
  for (std::size_t index = read.function; index != kModuleLevel && index < facts.functions.size();
       index = index < enclosing_.size() ? enclosing_[index] : kModuleLevel) {
    if (facts.functions[index].binds_locally(name)) return true;
  }
  return false;
}

void ValueReads::keep_imported(SourceFacts& facts) const {
  if (reads_.empty() || facts.imports.empty()) return;
  // How the file spells what an import binds: the bound names, and the path `a.b` of
  // `import a.b`, which binds only `a`.
  std::vector<std::string_view> spellings;
  for (const ImportRecord& record : facts.imports) {
    spellings.insert(spellings.end(), record.bound_names.begin(), record.bound_names.end());
    if (record.binds_first_segment_only()) spellings.push_back(record.module);
  }
  std::sort(spellings.begin(), spellings.end());
  for (const Read& read : reads_) {
    if (!std::binary_search(spellings.begin(), spellings.end(), read.text)) continue;
    if (!bound_in_function(facts, read)) insert_text(facts.imports_read_as_values, read.text);
  }
}

}  // namespace ravlet::python
