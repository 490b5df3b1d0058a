#include "profiles/syntax_walk.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "profiles/comments.h"

namespace ravlet {
namespace {

constexpr std::size_t kNoClass = std::numeric_limits<std::size_t>::max();

bool contains(const ClassFacts& outer, std::uint64_t start_line, std::uint64_t end_line) {
  return outer.start_line <= start_line && outer.end_line >= end_line;
}

// Classes come in document order and their spans nest, so the innermost class around a span
// is found by climbing from the last class that starts before it: any class skipped on the
// way ended before the span begins.
std::vector<std::size_t> enclosing_classes(const std::vector<ClassFacts>& classes) {
  std::vector<std::size_t> parents(classes.size(), kNoClass);
  for (std::size_t i = 1; i < classes.size(); ++i) {
    std::size_t candidate = i - 1;
    while (candidate != kNoClass && !contains(classes[candidate], classes[i].start_line, classes[i].end_line)) {
      candidate = parents[candidate];
    }
    parents[i] = candidate;
  }
  return parents;
}

// Hands each method's self references to the class whose lines enclose it most closely.
void complete_class_member_maps(SourceFacts& facts) {
  std::vector<ClassFacts>& classes = facts.classes;
  if (classes.empty()) return;
  std::vector<std::size_t> parents = enclosing_classes(classes);
  // (class, method name) pairs, sorted, so that a class with many methods is not searched
  // once per method.
  std::vector<std::pair<std::size_t, std::string_view>> declared;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    for (const std::string& method : classes[i].methods) declared.emplace_back(i, method);
  }
  std::sort(declared.begin(), declared.end());
  auto declares = [&](std::size_t index, std::string_view name) {
    return std::binary_search(declared.begin(), declared.end(), std::pair(index, name));
  };
  for (FunctionFacts& function : facts.functions) {
    if (!function.is_method) continue;
    auto after = std::upper_bound(classes.begin(), classes.end(), function.start_line,
                                  [](std::uint64_t line, const ClassFacts& c) { return line < c.start_line; });
    std::size_t candidate = after == classes.begin() ? kNoClass : static_cast<std::size_t>(after - classes.begin()) - 1;
    while (candidate != kNoClass && !contains(classes[candidate], function.start_line, function.end_line)) {
      candidate = parents[candidate];
    }
    if (candidate == kNoClass) continue;
    ClassFacts& owner = classes[candidate];
    if (!declares(candidate, function.name)) continue;
    // Only the class's maps are read later, so a method's own sets move there.
    owner.self_attributes_by_method.insert_or_assign(function.name, std::move(function.self_attributes));
    owner.self_calls_by_method.insert_or_assign(function.name, std::move(function.self_calls));
  }
}

}  // namespace

SourceFacts walk_syntax_tree(TSNode root, std::string_view source, std::uint32_t file_index,
                             std::string_view file_stem, NodeVisitor visitor, bool token_stream,
                             WalkScratch* scratch) {
  SourceFacts facts;
  WalkScratch local;
  WalkScratch& tokens = scratch ? *scratch : local;
  tokens.token_classes.clear();
  tokens.token_positions.clear();
  tokens.token_hashes.clear();
  WalkState state{.source = source,
                  .file_index = file_index,
                  .file_stem = file_stem,
                  .scopes = {},
                  .facts = facts,
                  .scratch = tokens,
                  .token_stream = token_stream};
  visitor(root, state);
  facts.attributes_by_object.keep_texts();
  for (TextList* texts : {&facts.string_literals, &facts.dotted_strings, &facts.imports_read_as_values,
                          &facts.paths_read_as_values}) {
    texts->seal();
  }
  facts.token_classes.assign(tokens.token_classes.begin(), tokens.token_classes.end());
  facts.token_positions.assign(tokens.token_positions.begin(), tokens.token_positions.end());
  facts.token_hashes.assign(tokens.token_hashes.begin(), tokens.token_hashes.end());
  attach_comments_to_functions(facts);
  complete_class_member_maps(facts);
  return facts;
}

}  // namespace ravlet
