#include <algorithm>
#include <cassert>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "profiles/registry.h"
#include "spine/graph/module_graph.h"
#include "spine/graph/module_roots.h"
#include "util/dotted_name.h"

namespace ravlet {
namespace {

const TextSet* attributes_used_through(const SourceFacts& facts, std::string_view bound_name) {
  auto found = facts.attributes_by_name.find(bound_name);
  return found == facts.attributes_by_name.end() ? nullptr : &found->second;
}

// What a file reads from the module of `import X`: the names read through the name it binds.
// `import a.b` binds only `a`, so the file reaches a.b's own names by spelling the path, `a.b.f`;
// what it reads on `a` itself is a's, not a.b's. An alias binds the module itself.
const TextSet* attributes_used_through_import(const SourceFacts& facts, const ImportRecord& record) {
  if (record.bound_names.empty()) return nullptr;
  return record.binds_first_segment_only() ? facts.attributes_by_object.find(record.module)
                                           : attributes_used_through(facts, record.bound_names.front());
}

// One sorted list per set of names a file reads, kept by the graph, whatever number of edges and
// path uses carry it: `import xI as m` N times with M names read through m keeps M names, not
// N x M.
class SharedNames {
 public:
  explicit SharedNames(ModuleGraph& graph) : graph_(graph) {}

  std::span<const std::string> of(const TextSet* names) {
    if (names == nullptr || names->empty()) return {};
    auto [kept, inserted] = lists_.try_emplace(names);
    if (inserted) {
      std::vector<std::string> sorted(names->begin(), names->end());
      std::sort(sorted.begin(), sorted.end());
      kept->second = graph_.keep_names(std::move(sorted));
    }
    return kept->second;
  }

 private:
  ModuleGraph& graph_;
  std::unordered_map<const TextSet*, std::span<const std::string>> lists_;  // the sets are the file's facts
};

// A name the file binds to a module: `import a.b` binds a to a, `import a.b as m` binds m to
// a.b, and `from p import m` binds m to p.m when that is a module.
struct ModuleBinding {
  std::string_view name;
  std::string module;
  friend auto operator<=>(const ModuleBinding&, const ModuleBinding&) = default;
};

// Where a path can lead: each suffix of a scanned module's name that starts at a dot (".b.c" and
// ".c" of a.b.c), with the heads that complete it to that module ("a" and "a.b"), up to as many
// components as the longest path read in the scan goes on with past its first name. The suffixes
// are kept as a tree of their components from the last one up, so that a name costs its length, not
// the sum of its suffixes' lengths: with packages nested a thousand deep that sum is a thousand
// times the name. A path of a few names needs only the last few components of each name, which
// with modules named from folders nested hundreds deep is a small part of them.
class PathEnds {
 public:
  struct Completion {
    NodeIndex node;
    std::uint32_t head_size;
  };

  PathEnds(const ModuleGraph& graph, std::size_t longest_rest) : completions_(1) {
    if (longest_rest == 0) return;
    for (NodeIndex index = 0; index < graph.node_count(); ++index) {
      const ModuleNode& node = graph.node(index);
      if (node.external) continue;
      std::uint32_t suffix = kEmptySuffix;
      std::size_t components = 0;
      for_each_component_from_the_end(node.name, [&](std::size_t dot, std::string_view component) {
        suffix = longer_suffix(suffix, component);
        completions_[suffix].push_back(Completion{index, static_cast<std::uint32_t>(dot)});
        return ++components < longest_rest;
      });
    }
  }

  // `rest` starts at a dot.
  const std::vector<Completion>* completing(std::string_view rest) const {
    std::uint32_t suffix = kEmptySuffix;
    bool known = true;
    for_each_component_from_the_end(rest, [&](std::size_t, std::string_view component) {
      auto found = longer_suffixes_.find(SuffixStep{suffix, component});
      known = found != longer_suffixes_.end();
      if (known) suffix = found->second;
      return known;
    });
    if (!known || suffix == kEmptySuffix) return nullptr;
    return &completions_[suffix];
  }

 private:
  static constexpr std::uint32_t kEmptySuffix = 0;

  // A suffix and the component put in front of it, with the dot between.
  struct SuffixStep {
    std::uint32_t suffix;
    std::string_view component;
  };
  struct OwnedStep {
    std::uint32_t suffix;
    std::string component;
  };
  struct StepHash {
    using is_transparent = void;
    std::size_t operator()(const SuffixStep& step) const noexcept {
      return std::hash<std::string_view>{}(step.component) * 31 + step.suffix;
    }
    std::size_t operator()(const OwnedStep& step) const noexcept { return (*this)(SuffixStep{step.suffix, step.component}); }
  };
  struct StepEqual {
    using is_transparent = void;
    static SuffixStep view(const SuffixStep& step) { return step; }
    static SuffixStep view(const OwnedStep& step) { return SuffixStep{step.suffix, step.component}; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      return view(a).suffix == view(b).suffix && view(a).component == view(b).component;
    }
  };

  // Calls `step(dot, component)` for each dot of `name`, the last first, with the component after
  // it, while `step` returns true.
  template <typename Step>
  static void for_each_component_from_the_end(std::string_view name, Step&& step) {
    std::size_t end = name.size();
    for (std::size_t dot = name.rfind('.'); dot != std::string_view::npos;
         dot = dot == 0 ? std::string_view::npos : name.rfind('.', dot - 1)) {
      if (!step(dot, name.substr(dot + 1, end - dot - 1))) return;
      end = dot;
    }
  }

  std::uint32_t longer_suffix(std::uint32_t suffix, std::string_view component) {
    if (auto found = longer_suffixes_.find(SuffixStep{suffix, component}); found != longer_suffixes_.end()) {
      return found->second;
    }
    const auto longer = static_cast<std::uint32_t>(completions_.size());
    completions_.emplace_back();
    longer_suffixes_.emplace(OwnedStep{suffix, std::string(component)}, longer);
    return longer;
  }

  std::vector<std::vector<Completion>> completions_;  // per suffix
  std::unordered_map<OwnedStep, std::uint32_t, StepHash, StepEqual> longer_suffixes_;
};

// Calls `reach(node)` with each scanned module that `path`, a text starting at a module binding,
// spells: `pkg.errors` after `from top import pkg` spells top.pkg.errors. `bindings` are sorted
// and unique. Each path walks the shorter of its head's bindings and the modules its rest
// completes, so many of either cost no more than the path's own uses.
template <typename Reach>
void for_each_module_spelled(const ModuleGraph& graph, const PathEnds& ends, std::span<const ModuleBinding> bindings,
                             std::string_view path, std::string& target, Reach&& reach) {
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) return;
  const std::string_view head = path.substr(0, dot);
  const std::string_view rest = path.substr(dot);
  auto by_name = [](const ModuleBinding& a, const ModuleBinding& b) { return a.name < b.name; };
  auto before_module = [](const ModuleBinding& binding, std::string_view module) { return binding.module < module; };
  auto [first, last] = std::equal_range(bindings.begin(), bindings.end(), ModuleBinding{head, {}}, by_name);
  if (first == last) return;
  const std::vector<PathEnds::Completion>* completions = ends.completing(rest);
  if (completions == nullptr) return;
  if (static_cast<std::size_t>(last - first) <= completions->size()) {
    for (auto binding = first; binding != last; ++binding) {
      target.assign(binding->module).append(rest);
      std::optional<NodeIndex> reached = graph.find(target);
      if (reached && !graph.node(*reached).external) reach(*reached);
    }
    return;
  }
  // The bindings of one head are sorted by module, each module once.
  for (const PathEnds::Completion& completion : *completions) {
    const std::string_view module = std::string_view(graph.node(completion.node).name).substr(0, completion.head_size);
    auto binding = std::lower_bound(first, last, module, before_module);
    if (binding != last && binding->module == module) reach(completion.node);
  }
}

// `pkg.errors.f` after `from top import pkg` reads f of top.pkg.errors: every object text that
// starts at a module binding and spells the name of a scanned module from there gives a path use
// of the names read on it (a call or subscript on the way spells no module name), and so does a
// path the file reads as a whole value (`getattr(pkg.errors, name)`), which holds the module
// itself. A name that the module also defines or assigns at its top level may not hold the
// module where it is read, so it starts no path.
void add_path_uses(ModuleGraph& graph, const PathEnds& ends, const SourceFacts& facts, NodeIndex source,
                   std::vector<ModuleBinding>& bindings, SharedNames& shared) {
  if (bindings.empty() || (facts.attributes_by_object.empty() && facts.paths_read_as_values.empty())) return;
  std::erase_if(bindings, [&](const ModuleBinding& binding) { return facts.top_level_kinds.contains(binding.name); });
  std::sort(bindings.begin(), bindings.end());
  bindings.erase(std::unique(bindings.begin(), bindings.end()), bindings.end());
  std::string target;
  for (const auto& [object, names] : facts.attributes_by_object) {
    for_each_module_spelled(graph, ends, bindings, object.text, target,
                            [&](NodeIndex reached) { graph.add_path_use(source, reached, shared.of(&names)); });
  }
  for (const std::string& path : facts.paths_read_as_values) {
    for_each_module_spelled(graph, ends, bindings, path, target,
                            [&](NodeIndex reached) { graph.add_path_use(source, reached, {}, true); });
  }
}

// `from . import n` (or `from p import n`) in p's own __init__ binds n to the submodule p.n.
bool binds_own_submodule(const ImportRecord& record, std::string_view package, std::string_view name) {
  if (record.module != "." && record.module != package) return false;
  for (std::size_t position = 0; position < record.names.size() && position < record.bound_names.size(); ++position) {
    if (record.names[position] == name && record.bound_names[position] == name) return true;
  }
  return false;
}

// `from p import n` gives p's own n when p binds n itself (`from .n import n` in its __init__):
// the file then holds that, not the submodule p.n, whatever it does with it.
bool package_binds(const ModuleGraph& graph, std::span<const SourceFile> files, std::optional<NodeIndex> package,
                   std::string_view name) {
  if (!package || !graph.node(*package).file_index || *graph.node(*package).file_index >= files.size()) return false;
  const SourceFile& file = files[*graph.node(*package).file_index];
  if (!file.facts) return false;
  if (file.facts->top_level_kinds.contains(name)) return true;
  const std::string_view own_name = graph.plain_name(*package);
  return std::any_of(file.facts->imports.begin(), file.facts->imports.end(), [&](const ImportRecord& record) {
    return !record.scope &&
           std::find(record.bound_names.begin(), record.bound_names.end(), name) != record.bound_names.end() &&
           !binds_own_submodule(record, own_name, name);
  });
}

// The module an import names from `importer`: the scanned one Python finds for it, else the
// external module of that name.
struct ImportTarget {
  std::string name;
  // Found under another name than the import spells (below a folder, by its full name), so that
  // its submodules are spelled from the name found. A file reported by its full name that the
  // import found by its plain name counts as found as spelled.
  bool renamed = false;
};

ImportTarget import_target(const ModuleGraph& graph, const std::string& resolved, NodeIndex importer) {
  const std::optional<NodeIndex> found = graph.resolve(resolved, importer);
  if (!found) return ImportTarget{resolved, false};
  const std::string& name = graph.node(*found).name;
  return ImportTarget{name, name != resolved && graph.find_plain_name(resolved) != found};
}

// The most names a path that a file reads through a module binding goes on with past its first
// (`pkg.errors.f` goes on with two): the longest suffix of a module's name a path can spell.
std::size_t longest_path_rest(const std::vector<SourceFile>& files) {
  std::size_t longest = 0;
  auto count = [&](std::string_view path) {
    longest = std::max<std::size_t>(longest, static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')));
  };
  for (const SourceFile& file : files) {
    if (!file.facts) continue;
    for (const auto& [object, names] : file.facts->attributes_by_object) count(object.text);
    for (const std::string& path : file.facts->paths_read_as_values) count(path);
  }
  return longest;
}

struct KeptFile {
  std::size_t file_index;
  NodeIndex node;
  const ModuleRecord* record;
};

void add_file_imports(ModuleGraph& graph, const PathEnds& ends, std::span<const SourceFile> files, const SourceFile& file,
                      const ImportEdgeContext& context, std::string_view plain_name) {
  if (!file.facts) return;
  const SourceFacts& facts = *file.facts;
  const ModuleSemantics& semantics = context.semantics;
  // Relative imports start from the package the file's own name is in.
  const std::string package = semantics.package_of_module(plain_name, semantics.is_package_init(file.path));

  SharedNames shared(graph);
  std::vector<ModuleBinding> bindings;
  for (const ImportRecord& record : facts.imports) {
    const std::string resolved = semantics.resolve_import(record, package);
    const ImportTarget found = import_target(graph, resolved, context.source);
    const std::string& target = found.name;

    if (record.names.empty()) {
      if (!record.bound_names.empty()) {
        const std::string& bound = record.bound_names.front();
        const std::string_view head = first_dotted_segment(target);
        std::string module = bound == head ? std::string(head) : target;
        // `import a.b` binds a: found as spelled in a folder reported by full names, the package a
        // is named as the module found is, so that the paths read through a reach its submodules.
        if (!found.renamed && target != resolved && bound == first_dotted_segment(resolved) &&
            target.ends_with(resolved) && target.size() > resolved.size() &&
            target[target.size() - resolved.size() - 1] == '.') {
          module = target.substr(0, target.size() - resolved.size()) + bound;
        }
        bindings.push_back(ModuleBinding{bound, std::move(module)});
      }
      const EdgeIndex edge = graph.add_import_edge(context, file.language, record, target,
                                                   shared.of(attributes_used_through_import(facts, record)));
      if (facts.imports_read_as_values.contains(record.module_spelling())) graph.mark_module_as_value(edge);
      continue;
    }
    // from X import a, b: a name that is itself a module gets its own edge; the rest stay on X.
    // Each edge keeps the bound names of its own names only: a statement naming K submodules
    // would otherwise give each of its K edges all K.
    ImportRecord submodule_record = record;
    submodule_record.names = std::vector<std::string>();
    submodule_record.bound_names.clear();
    submodule_record.bound_type_only.clear();
    submodule_record.bound_as_itself.clear();
    ImportRecord target_record = submodule_record;
    auto keep_bound_name = [&](ImportRecord& narrowed, std::size_t position) {
      if (position >= record.bound_names.size()) return;
      narrowed.bound_names.push_back(record.bound_names[position]);
      if (position < record.bound_type_only.size()) narrowed.bound_type_only.push_back(record.bound_type_only[position]);
      if (position < record.bound_as_itself.size()) narrowed.bound_as_itself.push_back(record.bound_as_itself[position]);
    };
    std::vector<std::string> left_on_target;
    for (std::size_t position = 0; position < record.names.size(); ++position) {
      const std::string& name = record.names[position];
      if (name == "*") {
        left_on_target.push_back(name);
        keep_bound_name(target_record, position);
        continue;
      }
      // The submodule as the file spells it, found as Python finds it; an external module of that
      // name (`import a.b` elsewhere, a compiled module) takes it too.
      std::string candidate = semantics.qualify(resolved, name);
      if (std::optional<NodeIndex> submodule = graph.resolve(candidate, context.source)) {
        candidate = graph.node(*submodule).name;
      } else if (found.renamed) {
        candidate = semantics.qualify(target, name);
      }
      if (!graph.find(candidate)) {
        left_on_target.push_back(name);
        keep_bound_name(target_record, position);
        continue;
      }
      const std::string& bound = position < record.bound_names.size() ? record.bound_names[position] : name;
      submodule_record.bound_names.clear();
      submodule_record.bound_type_only.clear();
      submodule_record.bound_as_itself.clear();
      keep_bound_name(submodule_record, position);
      const EdgeIndex edge = graph.add_import_edge(context, file.language, submodule_record, candidate,
                                                   shared.of(attributes_used_through(facts, bound)));
      if (facts.imports_read_as_values.contains(bound) && !package_binds(graph, files, graph.find(target), name)) {
        graph.mark_module_as_value(edge);
      }
      bindings.push_back(ModuleBinding{bound, candidate});
    }
    if (!left_on_target.empty()) {
      graph.add_import_edge(context, file.language, target_record, target, graph.keep_names(std::move(left_on_target)));
    }
  }
  add_path_uses(graph, ends, facts, context.source, bindings, shared);
}

// The name a file's node takes: the name it is reported by (module_roots.h) when no earlier file
// took it, else its full name, which no other file has (a later file with that plain name takes its
// own full name in turn).
std::string node_name(const ModuleGraph& graph, const ModuleRecord& record, std::size_t index) {
  if (!graph.find(record.graph_name)) return record.graph_name;
  if (!graph.find(record.full_name)) return record.full_name;
  // Only folders whose names hold dots can spell one full name twice.
  std::string name = record.full_name;
  name.append("#").append(std::to_string(index));
  return name;
}

}  // namespace

ModuleGraph build_module_graph(const std::vector<SourceFile>& files, const std::vector<std::string>& compiled_modules,
                               const std::vector<std::string>& configured_roots, ScanRootNames root,
                               FolderSourceRoots& searched) {
  ModuleRecords records = resolve_module_roots(files, compiled_modules, configured_roots, root, searched);
  ModuleGraph graph;
  graph.set_names_from_above(std::move(records.names_from_above));
  std::vector<KeptFile> kept;
  kept.reserve(files.size());

  for (std::size_t index = 0; index < files.size(); ++index) {
    const SourceFile& file = files[index];
    const ModuleRecord& record = records.files[index];
    ModuleNode node;
    node.file_index = static_cast<std::uint32_t>(index);
    node.path = file.path;
    node.name = node_name(graph, record, index);
    node.language = file.language;
    const NodeIndex node_index = graph.add_node(std::move(node));
    graph.set_module_search(node_index, record);
    kept.push_back(KeptFile{index, node_index, &record});
  }
  // A compiled module is a submodule like a source, whichever import names it first.
  for (std::size_t index = 0; index < compiled_modules.size(); ++index) {
    const ModuleRecord& record = records.compiled[index];
    if (graph.resolve(record.full_name, std::nullopt)) continue;
    const Language language = profile_for_path(*compiled_module_source_path(compiled_modules[index]))->descriptor.language;
    const std::string name = graph.find(record.graph_name) ? record.full_name : record.graph_name;
    if (graph.find(name)) continue;
    graph.set_module_search(graph.node_for(name, language), record);
  }
  // Each import gives at most one edge per imported name plus one to its module.
  std::size_t most_edges = 0;
  for (const KeptFile& entry : kept) {
    const SourceFile& file = files[entry.file_index];
    if (!file.facts) continue;
    for (const ImportRecord& record : file.facts->imports) most_edges += record.names.size() + 1;
  }
  graph.reserve(graph.node_count(), most_edges);

  // Only scanned modules end a path, and they all have their nodes by now.
  const PathEnds ends(graph, longest_path_rest(files));
  for (const KeptFile& entry : kept) {
    const SourceFile& file = files[entry.file_index];
    const ModuleSemantics& semantics = profile_for(file.language).module_semantics;
    // A copy: new external nodes may move the node list while this file's edges go in.
    const std::string module_name = graph.node(entry.node).name;
    const ImportEdgeContext context{semantics, module_name, entry.node};
    add_file_imports(graph, ends, files, file, context, entry.record->name);
  }
  return graph;
}

}  // namespace ravlet
