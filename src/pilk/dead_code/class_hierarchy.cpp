#include "pilk/dead_code/class_hierarchy.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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

bool append_named_classes(const ClassHierarchy& hierarchy, const OutsideBindings& outside, const SourceFile& file,
                          std::string_view base, std::vector<std::uint32_t>& named) {
  if (outside.is_outside_path(file, base)) return false;
  const std::size_t before = named.size();
  for (std::string_view segment : class_name_segments(base)) {
    if (std::optional<std::uint32_t> parent = hierarchy.number(segment)) named.push_back(*parent);
  }
  return named.size() > before;
}

ClassHierarchy build_class_hierarchy(const std::vector<const SourceFile*>& files, const OutsideBindings& outside) {
  ClassHierarchy hierarchy;
  for (const SourceFile* file : files) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      auto [name, added] = hierarchy.class_names.insert(class_facts.name);
      if (!added) continue;
      hierarchy.numbers.emplace(*name, static_cast<std::uint32_t>(hierarchy.names.size()));
      hierarchy.names.emplace_back(*name);
    }
  }
  // Every name is known now: the links of each class of it, the first one's kept apart.
  hierarchy.parents.resize(hierarchy.names.size());
  hierarchy.every_class_parents.resize(hierarchy.names.size());
  std::vector<bool> first_seen(hierarchy.names.size());
  for (const SourceFile* file : files) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      const std::uint32_t number = *hierarchy.number(class_facts.name);
      std::vector<std::uint32_t>& every = hierarchy.every_class_parents[number];
      const std::size_t before = every.size();
      for (const std::string& base : class_facts.bases) append_named_classes(hierarchy, outside, *file, base, every);
      if (!first_seen[number]) {
        first_seen[number] = true;
        hierarchy.parents[number].assign(every.begin() + static_cast<std::ptrdiff_t>(before), every.end());
      }
    }
  }
  hierarchy.levels = class_levels(hierarchy.parents);
  hierarchy.every_class_on_cycle = class_levels(hierarchy.every_class_parents).on_cycle;
  return hierarchy;
}

std::optional<std::string_view> first_known_class(const ClassHierarchy& hierarchy, std::string_view text) {
  for (std::string_view segment : class_name_segments(text)) {
    auto known = hierarchy.class_names.find(segment);
    if (known != hierarchy.class_names.end()) return std::string_view(*known);
  }
  return std::nullopt;
}

// Tarjan's search, kept on a stack of its own so that deep chains cannot exhaust the thread's. It
// closes a group of classes that derive from each other only after every group above it, so the
// depths are known in the order the groups close.
ClassLevels class_levels(const ClassLinks& parents) {
  constexpr std::uint32_t kUnvisited = UINT32_MAX;
  const std::size_t count = parents.size();
  ClassLevels levels{std::vector<bool>(count), std::vector<std::uint32_t>(count)};
  std::vector<std::uint32_t> order(count, kUnvisited);
  std::vector<std::uint32_t> low(count);
  std::vector<bool> on_stack(count);
  std::vector<std::uint32_t> group(count, kUnvisited);  // the number that closed each class's group
  std::vector<std::uint32_t> component;
  struct Frame {
    std::uint32_t number;
    std::size_t position = 0;
  };
  std::vector<Frame> frames;
  std::uint32_t next_order = 0;
  for (std::uint32_t root = 0; root < count; ++root) {
    if (order[root] != kUnvisited) continue;
    auto enter = [&](std::uint32_t number) {
      order[number] = low[number] = next_order++;
      component.push_back(number);
      on_stack[number] = true;
      frames.push_back(Frame{number});
    };
    enter(root);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::uint32_t number = frame.number;
      if (frame.position < parents[number].size()) {
        const std::uint32_t parent = parents[number][frame.position++];
        if (parent == number) levels.on_cycle[number] = true;
        if (order[parent] == kUnvisited) {
          enter(parent);
        } else if (on_stack[parent]) {
          low[number] = std::min(low[number], order[parent]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().number] = std::min(low[frames.back().number], low[number]);
      if (low[number] != order[number]) continue;
      // The group is the stack's top down to `number`; the groups of its members' other parents
      // are closed, their depths known.
      auto first = std::find(component.rbegin(), component.rend(), number).base() - 1;
      const bool several = component.end() - first > 1;
      for (auto member = first; member != component.end(); ++member) {
        on_stack[*member] = false;
        group[*member] = number;
        levels.on_cycle[*member] = levels.on_cycle[*member] || several;
      }
      std::uint32_t depth = 0;
      for (auto member = first; member != component.end(); ++member) {
        for (std::uint32_t parent : parents[*member]) {
          if (group[parent] != number) depth = std::max(depth, levels.depth[parent] + 1);
        }
      }
      for (auto member = first; member != component.end(); ++member) levels.depth[*member] = depth;
      component.erase(first, component.end());
    }
  }
  return levels;
}

MarkedAncestors::MarkedAncestors(const ClassLinks& parents, const std::vector<std::uint32_t>& depth)
    : parents_(parents),
      depth_(depth),
      marked_(parents.size()),
      answered_(parents.size()),
      reached_(parents.size()),
      seen_(parents.size()) {}

void MarkedAncestors::mark(std::span<const std::uint32_t> classes) {
  ++set_;
  shallowest_ = UINT32_MAX;
  for (std::uint32_t number : classes) {
    marked_[number] = set_;
    shallowest_ = std::min(shallowest_, depth_[number]);
  }
}

bool MarkedAncestors::at_or_above(std::uint32_t number) {
  if (is_marked(number)) return true;
  if (answered_[number] == set_) return reached_[number];
  return above(number);
}

// A walk that meets a marked class, or one known to reach one, answers yes for the classes on its
// path; one that meets none answers no for every class it saw, all of whose ancestors it saw too.
// Classes seen off the path of a yes stay unanswered: a class of a cycle may have been cut short
// there by a class of the path.
bool MarkedAncestors::above(std::uint32_t number) {
  // A yes was given only to classes that reach a mark through at least one link.
  if (answered_[number] == set_) return reached_[number];
  if (depth_[number] < shallowest_) return false;
  ++walk_;
  visited_.clear();
  stack_.clear();
  stack_.push_back(Frame{number, 0});
  bool found = false;
  while (!stack_.empty() && !found) {
    Frame& frame = stack_.back();
    const std::vector<std::uint32_t>& next = parents_[frame.number];
    if (frame.next_parent == next.size()) {
      stack_.pop_back();
      continue;
    }
    const std::uint32_t parent = next[frame.next_parent++];
    ++steps_;
    if (is_marked(parent) || (answered_[parent] == set_ && reached_[parent])) {
      found = true;
    } else if (answered_[parent] != set_ && seen_[parent] != walk_ && depth_[parent] >= shallowest_) {
      seen_[parent] = walk_;
      visited_.push_back(parent);
      stack_.push_back(Frame{parent, 0});
    }
  }
  if (found) {
    for (const Frame& frame : stack_) {
      answered_[frame.number] = set_;
      reached_[frame.number] = true;
    }
    return true;
  }
  for (std::uint32_t seen : visited_) {
    answered_[seen] = set_;
    reached_[seen] = false;
  }
  if (!is_marked(number)) {
    answered_[number] = set_;
    reached_[number] = false;
  }
  return false;
}

}  // namespace ravlet
