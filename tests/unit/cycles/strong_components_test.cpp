#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pilk/strong_components.h"
#include "profiles/registry.h"
#include "spine/graph/module_graph.h"

namespace ravlet {
namespace {

// A graph of internal modules named by single letters, edges added in the given order.
struct Import {
  const char* from;
  const char* to;
  bool type_only = false;
};

ModuleGraph graph_of(const std::vector<std::string>& modules, const std::vector<Import>& imports) {
  ModuleGraph graph;
  for (std::size_t index = 0; index < modules.size(); ++index) {
    ModuleNode node;
    node.file_index = static_cast<std::uint32_t>(index);
    node.path = modules[index] + ".py";
    node.name = modules[index];
    graph.add_node(std::move(node));
  }
  const ModuleSemantics& semantics = profile_for(Language::Python).module_semantics;
  for (const Import& import : imports) {
    ImportRecord record;
    record.type_only = import.type_only;
    const ImportEdgeContext context{semantics, import.from, *graph.find(import.from)};
    graph.add_import_edge(context, Language::Python, record, import.to, {});
  }
  return graph;
}

std::vector<std::vector<std::string>> components_by_name(const ModuleGraph& graph, bool include_type_only) {
  const StrongComponents components = find_strong_components(graph, include_type_only);
  std::vector<std::vector<std::string>> named;
  for (std::size_t index = 0; index < components.size(); ++index) {
    std::vector<std::string> members;
    for (NodeIndex node : components[index]) members.push_back(graph.node(node).name);
    named.push_back(std::move(members));
  }
  return named;
}

using Components = std::vector<std::vector<std::string>>;

TEST(StrongComponents, MemberOrderIsVisitEndOrderWithTheRootLast) {
  struct Case {
    const char* what;
    std::vector<std::string> modules;
    std::vector<Import> imports;
    Components expected;
  };
  const Case cases[] = {
      {"two-cycle", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {{"b", "a"}}},
      {"three-cycle", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {{"c", "b", "a"}}},
      // a's newest edge goes to c, so c's visit ends before b's.
      {"two cycles through a", {"a", "b", "c"}, {{"a", "b"}, {"b", "a"}, {"a", "c"}, {"c", "a"}}, {{"c", "b", "a"}}},
      // The same loops with a's edges added the other way round.
      {"two cycles through a, other edge order",
       {"a", "b", "c"},
       {{"a", "c"}, {"c", "a"}, {"a", "b"}, {"b", "a"}},
       {{"b", "c", "a"}}},
      // A component is reported when its root finishes, so the later nodes c, d come first.
      {"components in finish order",
       {"a", "b", "c", "d"},
       {{"a", "b"}, {"b", "a"}, {"a", "c"}, {"c", "d"}, {"d", "c"}},
       {{"d", "c"}, {"b", "a"}}},
      // Searches start in node order; a node already in a component is passed over.
      {"singletons and a self-import", {"a", "b", "c"}, {{"b", "b"}, {"c", "a"}}, {{"a"}, {"b"}, {"c"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(components_by_name(graph_of(c.modules, c.imports), false), c.expected) << c.what;
  }
}

TEST(StrongComponents, TypeOnlyEdgesJoinOnlyWhenIncluded) {
  const ModuleGraph graph = graph_of({"a", "b"}, {{"a", "b"}, {"b", "a", true}});
  EXPECT_EQ(components_by_name(graph, false), (Components{{"b"}, {"a"}}));
  EXPECT_EQ(components_by_name(graph, true), (Components{{"b", "a"}}));
}

TEST(StrongComponents, DeepChainsNeedNoRecursion) {
  // One loop through every node, deeper than any call stack would allow.
  constexpr std::size_t kLength = 100'000;
  std::vector<std::string> modules;
  std::vector<Import> imports;
  modules.reserve(kLength);
  for (std::size_t index = 0; index < kLength; ++index)
    modules.push_back(std::string("m").append(std::to_string(index)));
  for (std::size_t index = 0; index < kLength; ++index) {
    imports.push_back({modules[index].c_str(), modules[(index + 1) % kLength].c_str()});
  }
  const ModuleGraph graph = graph_of(modules, imports);
  const StrongComponents components = find_strong_components(graph, false);
  ASSERT_EQ(components.size(), 1u);
  ASSERT_EQ(components[0].size(), kLength);
  EXPECT_EQ(components[0].front(), kLength - 1);
  EXPECT_EQ(components[0].back(), 0u);
}

}  // namespace
}  // namespace ravlet
