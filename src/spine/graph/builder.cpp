#include <algorithm>
#include <cassert>
#include <optional>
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

// A name the file binds to a module: `import a.b` binds a to a, `import a.b as m` binds m to
// a.b, and `from p import m` binds m to p.m when that is a module.
struct ModuleBinding {
  std::string_view name;
  std::string module;
  friend auto operator<=>(const ModuleBinding&, const ModuleBinding&) = default;
};

// `pkg.errors.f` after `from top import pkg` reads f of top.pkg.errors: every object text that
// starts at a module binding and spells the name of a scanned module from there gives a path use
// of the names read on it (a call or subscript on the way spells no module name). A name that
// the module also defines or assigns at its top level may not hold the module where it is read,
// so it starts no path.
void add_path_uses(ModuleGraph& graph, const SourceFacts& facts, NodeIndex source,
                   std::vector<ModuleBinding>& bindings) {
  if (bindings.empty() || facts.attributes_by_object.empty()) return;
  std::erase_if(bindings, [&](const ModuleBinding& binding) { return facts.top_level_kinds.contains(binding.name); });
  std::sort(bindings.begin(), bindings.end());
  bindings.erase(std::unique(bindings.begin(), bindings.end()), bindings.end());
  auto by_name = [](const ModuleBinding& a, const ModuleBinding& b) { return a.name < b.name; };
  std::string target;
  for (const auto& [object, names] : facts.attributes_by_object) {
    const std::size_t dot = object.find('.');
    if (dot == std::string::npos) continue;
    const std::string_view head = std::string_view(object).substr(0, dot);
    auto [first, last] = std::equal_range(bindings.begin(), bindings.end(), ModuleBinding{head, {}}, by_name);
    const std::string_view rest = std::string_view(object).substr(dot);
    for (auto binding = first; binding != last; ++binding) {
      target.assign(binding->module).append(rest);
      std::optional<NodeIndex> reached = graph.find(target);
      if (!reached || graph.node(*reached).external) continue;
      std::vector<std::string> sorted(names.begin(), names.end());
      std::sort(sorted.begin(), sorted.end());
      graph.add_path_use(source, *reached, std::move(sorted));
    }
  }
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

  std::vector<ModuleBinding> bindings;
  for (const ImportRecord& record : facts.imports) {
    std::string resolved = semantics.resolve_import(record, package);
    auto scoped_name = scope.find(resolved);
    const std::string target = scoped_name == scope.end() ? std::move(resolved) : scoped_name->second;

    if (record.names.empty()) {
      if (!record.bound_names.empty()) {
        const std::string& bound = record.bound_names.front();
        const std::string_view head = first_dotted_segment(target);
        bindings.push_back(ModuleBinding{bound, bound == head ? std::string(head) : target});
      }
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
      bindings.push_back(ModuleBinding{bound, candidate});
    }
    if (!left_on_target.empty()) {
      graph.add_import_edge(context, file.language, record, target, std::move(left_on_target));
    }
  }
  add_path_uses(graph, facts, context.source, bindings);
}

}  // namespace

ModuleGraph build_module_graph(const std::vector<SourceFile>& files, const std::vector<std::string>& configured_roots,
                               ScanRootNames root) {
  const std::vector<ModuleRecord> records = resolve_module_roots(files, configured_roots, root);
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
