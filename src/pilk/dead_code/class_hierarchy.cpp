#include "pilk/dead_code/class_hierarchy.h"

#include <algorithm>
#include <functional>

#include "spine/graph/module_graph.h"
#include "util/unicode_alphanumeric.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Length of the identifier character at `pos`; 0 when the character there separates words.
std::size_t identifier_char_length(std::string_view text, std::size_t pos) {
  unsigned char byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    bool identifier = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '_' || byte == '.' || byte == '$';
    return identifier ? 1 : 0;
  }
  Utf8Character character = decode_utf8_character(text, pos);
  return character.length != 0 && is_alphanumeric(character.code_point) ? character.length : 0;
}

// Separators may be multi-byte characters; step over the whole sequence.
std::size_t separator_length(std::string_view text, std::size_t pos) {
  std::size_t length = decode_utf8_character(text, pos).length;
  return length == 0 ? 1 : length;
}

void append_dotted_parts_reversed(std::string_view word, std::vector<std::string_view>& segments) {
  std::size_t end = word.size();
  for (;;) {
    std::size_t dot = end == 0 ? std::string_view::npos : word.rfind('.', end - 1);
    std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    if (end > start) segments.push_back(word.substr(start, end - start));
    if (dot == std::string_view::npos) return;
    end = dot;
  }
}

// Marks and appends each unvisited name of `next(name)`, descending into it at once.
template <typename Next>
void walk_pre_order(std::string_view first, Next&& next, TextSet& visited, std::vector<std::string>& out) {
  struct Frame {
    std::vector<std::string> names;
    std::size_t position = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{next(first), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.position == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    std::string name = frame.names[frame.position++];
    if (!visited.insert(name).second) continue;
    out.push_back(name);
    stack.push_back(Frame{next(name), 0});
  }
}

}  // namespace

std::vector<std::string_view> class_name_segments(std::string_view text) {
  std::vector<std::string_view> segments;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t word_start = pos;
    while (pos < text.size()) {
      std::size_t length = identifier_char_length(text, pos);
      if (length == 0) break;
      pos += length;
    }
    append_dotted_parts_reversed(text.substr(word_start, pos - word_start), segments);
    if (pos < text.size()) pos += separator_length(text, pos);
  }
  return segments;
}

OutsideBindings::OutsideBindings(const ModuleGraph& graph, const std::vector<SourceFile>& files) {
  for (NodeIndex index = 0; index < graph.node_count(); ++index) {
    const ModuleNode& node = graph.node(index);
    if (node.external || !node.file_index || *node.file_index >= files.size()) continue;
    std::vector<std::string> names;
    for (EdgeIndex edge_index : graph.outgoing(index)) {
      const ImportEdge& edge = graph.edge(edge_index);
      if (!graph.node(edge.target).external || edge.record.scoped) continue;
      names.insert(names.end(), edge.record.bound_names.begin(), edge.record.bound_names.end());
    }
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names_.emplace(&files[*node.file_index], std::move(names));
  }
}

bool OutsideBindings::is_outside_path(const SourceFile& file, std::string_view base) const {
  const std::size_t dot = base.find('.');
  if (dot == std::string_view::npos) return false;
  auto found = names_.find(&file);
  return found != names_.end() &&
         std::binary_search(found->second.begin(), found->second.end(), base.substr(0, dot), std::less<>());
}

ClassHierarchy build_class_hierarchy(const std::vector<const SourceFile*>& files, const OutsideBindings& outside) {
  ClassHierarchy hierarchy;
  std::vector<std::string_view> first_seen;  // class_bases in insertion order, for a fixed link order
  for (const SourceFile* file : files) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      hierarchy.class_names.insert(class_facts.name);
      auto [it, inserted] = hierarchy.class_bases.try_emplace(class_facts.name);
      if (!inserted) continue;
      first_seen.push_back(it->first);
      for (const std::string& base : class_facts.bases) {
        if (!outside.is_outside_path(*file, base)) it->second.push_back(base);
      }
    }
  }
  for (std::string_view name : first_seen) {
    const std::vector<std::string>& bases = hierarchy.class_bases.find(name)->second;
    for (const std::string& base : bases) {
      for (std::string_view segment : class_name_segments(base)) {
        auto known = hierarchy.class_names.find(segment);
        if (known == hierarchy.class_names.end()) continue;
        hierarchy.subclasses[*known].emplace_back(name);
      }
    }
  }
  return hierarchy;
}

std::optional<std::string_view> first_known_class(const ClassHierarchy& hierarchy, std::string_view text) {
  for (std::string_view segment : class_name_segments(text)) {
    auto known = hierarchy.class_names.find(segment);
    if (known != hierarchy.class_names.end()) return std::string_view(*known);
  }
  return std::nullopt;
}

std::vector<std::string> resolve_base_classes(const ClassHierarchy& hierarchy, const std::vector<std::string>& bases) {
  std::vector<std::string> parents;
  for (const std::string& base : bases) {
    for (std::string_view segment : class_name_segments(base)) {
      if (hierarchy.class_names.contains(segment)) parents.emplace_back(segment);
    }
  }
  return parents;
}

std::vector<std::string> collect_ancestors(const ClassHierarchy& hierarchy, std::string_view class_name) {
  std::vector<std::string> ancestors;
  TextSet visited;
  walk_pre_order(
      class_name,
      [&](std::string_view name) {
        auto bases = hierarchy.class_bases.find(name);
        return bases == hierarchy.class_bases.end() ? std::vector<std::string>()
                                                    : resolve_base_classes(hierarchy, bases->second);
      },
      visited, ancestors);
  return ancestors;
}

std::vector<std::string> self_and_descendants(const ClassHierarchy& hierarchy, std::string_view class_name) {
  std::vector<std::string> family{std::string(class_name)};
  TextSet visited{std::string(class_name)};
  walk_pre_order(
      class_name,
      [&](std::string_view name) {
        auto children = hierarchy.subclasses.find(name);
        return children == hierarchy.subclasses.end() ? std::vector<std::string>() : children->second;
      },
      visited, family);
  return family;
}

}  // namespace ravlet
