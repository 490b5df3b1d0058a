#include <algorithm>
#include <cassert>
#include <string>
#include <unordered_map>

#include "profiles/registry.h"
#include "spine/graph/module_graph.h"
#include "spine/graph/module_roots.h"
#include "util/dotted_name.h"

namespace ravlet {
namespace {

// Plain module name -> graph name, for the files of one (language, root).
using NameScope = TextMap<std::string>;

std::string scope_key(Language language, std::string_view root) {
  std::string key(1, static_cast<char>(language));
  key += root;
  return key;
}

const TextSet* attributes_used_through(const SourceFacts& facts, std::string_view bound_name) {
  auto found = facts.attributes_by_name.find(bound_name);
  return found == facts.attributes_by_name.end() ? nullptr : &found->second;
}

// `import a.b` binds only `a`, so the file reaches a.b's own names by spelling the path:
// `a.b.f` uses f of a.b. An alias binds the module itself and is read through its name instead.
const TextSet* attributes_used_through_path(const SourceFacts& facts, const ImportRecord& record) {
  if (record.bound_names.size() != 1 || record.module.find('.') == std::string::npos) return nullptr;
  if (record.bound_names.front() != first_dotted_segment(record.module)) return nullptr;
  auto found = facts.attributes_by_object.find(record.module);
  return found == facts.attributes_by_object.end() ? nullptr : &found->second;
}

// Sorted without repeats, as every edge's names are.
std::vector<std::string> joined_names(const TextSet* first, const TextSet& second) {
  std::vector<std::string> names(second.begin(), second.end());
  if (first != nullptr) names.insert(names.end(), first->begin(), first->end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

struct KeptFile {
  std::size_t file_index;
  NodeIndex node;
  const NameScope* scope;
};

void add_file_imports(ModuleGraph& graph, const SourceFile& file, const ImportEdgeContext& context,
                      const NameScope& scope) {
  if (!file.facts) return;
  const SourceFacts& facts = *file.facts;
  const ModuleSemantics& semantics = context.semantics;
  const std::string package = semantics.package_of_module(context.module_name, semantics.is_package_init(file.path));

  for (const ImportRecord& record : facts.imports) {
    std::string resolved = semantics.resolve_import(record, package);
    auto scoped_name = scope.find(resolved);
    const std::string target = scoped_name == scope.end() ? std::move(resolved) : scoped_name->second;

    if (record.names.empty()) {
      const TextSet* attributes =
          record.bound_names.empty() ? nullptr : attributes_used_through(facts, record.bound_names.front());
      const TextSet* through_path = attributes_used_through_path(facts, record);
      if (through_path == nullptr) {
        graph.add_import_edge(context, file.language, record, target, attributes);
      } else {
        graph.add_import_edge(context, file.language, record, target, joined_names(attributes, *through_path));
      }
      continue;
    }
    // from X import a, b: a name that is itself a module gets its own edge; the rest stay on X.
    std::vector<std::string> left_on_target;
    for (std::size_t position = 0; position < record.names.size(); ++position) {
      const std::string& name = record.names[position];
      if (name == "*") {
        left_on_target.push_back(name);
        continue;
      }
      const std::string candidate = semantics.qualify(target, name);
      if (!graph.find(candidate)) {
        left_on_target.push_back(name);
        continue;
      }
      const std::string& bound = position < record.bound_names.size() ? record.bound_names[position] : name;
      graph.add_import_edge(context, file.language, record, candidate, attributes_used_through(facts, bound));
    }
    if (!left_on_target.empty()) {
      graph.add_import_edge(context, file.language, record, target, std::move(left_on_target));
    }
  }
}

}  // namespace

ModuleGraph build_module_graph(const std::vector<SourceFile>& files, const std::vector<std::string>& configured_roots) {
  const std::vector<ModuleRecord> records = resolve_module_roots(files, configured_roots);
  ModuleGraph graph;
  std::unordered_map<std::string, NameScope> scopes;
  std::vector<KeptFile> kept;

  for (std::size_t index = 0; index < files.size(); ++index) {
    const SourceFile& file = files[index];
    const ModuleRecord& record = records[index];
    // The first file in list order wins a module name; later claimants add nothing.
    if (graph.find(record.graph_name)) continue;
    ModuleNode node;
    node.file_index = static_cast<std::uint32_t>(index);
    node.path = file.path;
    node.name = record.graph_name;
    node.language = file.language;
    const NodeIndex node_index = graph.add_node(std::move(node));
    NameScope& scope = scopes[scope_key(file.language, record.root)];
    scope.emplace(record.name, record.graph_name);
    kept.push_back(KeptFile{index, node_index, &scope});
  }

  // Each import gives at most one edge per imported name plus one to its module.
  std::size_t most_edges = 0;
  for (const KeptFile& entry : kept) {
    const SourceFile& file = files[entry.file_index];
    if (!file.facts) continue;
    for (const ImportRecord& record : file.facts->imports) most_edges += record.names.size() + 1;
  }
  graph.reserve(graph.node_count(), most_edges);

  for (const KeptFile& entry : kept) {
    const SourceFile& file = files[entry.file_index];
    const ModuleSemantics& semantics = profile_for(file.language).module_semantics;
    // A copy: new external nodes may move the node list while this file's edges go in.
    const std::string module_name = graph.node(entry.node).name;
    const ImportEdgeContext context{semantics, module_name, entry.node};
    add_file_imports(graph, file, context, *entry.scope);
  }
  return graph;
}

}  // namespace ravlet
