#include <algorithm>
#include <optional>

#include "pilk/dead_code/extra.h"
#include "pilk/dead_code/facts_lookup.h"
#include "pilk/dead_code/reachability.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

bool is_used(const SourceFacts& facts, std::string_view name) {
  auto count = facts.name_counts.find(name);
  if (count != facts.name_counts.end() && count->second > 0) return true;
  return dead_code::is_listed_in_dunder_all(facts, name);
}

// What other modules take from one file's module, gathered only once the file has an import it
// does not use itself: most files have none.
class ReExports {
 public:
  ReExports(const ModuleGraph& graph, const SettingsByLanguage& settings, const std::string& module)
      : graph_(graph), settings_(settings), module_(module) {}

  // Removing an import that an importer names breaks the importer, whether it uses the name or
  // not. A star import takes every public name when the module lists none in `__all__`.
  bool takes(const SourceFacts& facts, std::string_view name) {
    if (!importers_) importers_ = gather();
    if (importers_->imported_names.contains(name)) return true;
    return importers_->star_import && !facts.dunder_all && !name.starts_with('_');
  }

 private:
  ImporterSummary gather() const {
    if (module_.empty()) return {};
    std::optional<NodeIndex> node = graph_.find(module_);
    return node ? collect_module_importers(graph_, *node, settings_) : ImporterSummary{};
  }

  const ModuleGraph& graph_;
  const SettingsByLanguage& settings_;
  const std::string& module_;
  std::optional<ImporterSummary> importers_;
};

}  // namespace

std::vector<DeadCodeFinding> find_unused_imports(const std::vector<const SourceFile*>& candidates,
                                                 const ModuleIndex& modules, const ModuleGraph& graph,
                                                 const SettingsByLanguage& settings) {
  std::vector<DeadCodeFinding> findings;
  for (const SourceFile* file : candidates) {
    const DeadCodeHooks& hooks = profile_for(file->language).dead_code_hooks;
    const SourceFacts& facts = *file->facts;
    std::string module = module_of(modules, file->path);
    ReExports re_exports(graph, settings, module);
    for (const ImportRecord& record : facts.imports) {
      if (record.scoped || record.type_only) continue;
      std::size_t positions = std::min(record.bound_names.size(), record.bound_type_only.size());
      for (std::size_t i = 0; i < positions; ++i) {
        const std::string& name = record.bound_names[i];
        if (record.bound_type_only[i] || name == dead_code::kStarImport || is_used(facts, name)) continue;
        if (hooks.exports_imported_name(file->path, record, i) || re_exports.takes(facts, name)) continue;
        findings.push_back(
            make_dead_code_finding(module, name, SymbolKind::import, Confidence::High, file->path, record.line));
      }
    }
  }
  return findings;
}

}  // namespace ravlet
