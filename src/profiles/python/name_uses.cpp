#include "profiles/python/name_uses.h"

#include "profiles/python/syntax.h"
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

}  // namespace ravlet::python
