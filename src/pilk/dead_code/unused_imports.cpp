#include <algorithm>

#include "pilk/dead_code/extra.h"
#include "pilk/dead_code/facts_lookup.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

bool is_used(const SourceFacts& facts, std::string_view name) {
  auto count = facts.name_counts.find(name);
  if (count != facts.name_counts.end() && count->second > 0) return true;
  return dead_code::is_listed_in_dunder_all(facts, name);
}

}  // namespace

std::vector<DeadCodeFinding> find_unused_imports(const std::vector<const SourceFile*>& candidates,
                                                 const ModuleIndex& modules) {
  std::vector<DeadCodeFinding> findings;
  for (const SourceFile* file : candidates) {
    // A package's init file imports to re-export.
    if (profile_for(file->language).module_semantics.is_package_init(file->path)) continue;
    const SourceFacts& facts = *file->facts;
    std::string module = module_of(modules, file->path);
    for (const ImportRecord& record : facts.imports) {
      if (record.scoped || record.type_only) continue;
      std::size_t positions = std::min(record.bound_names.size(), record.bound_type_only.size());
      for (std::size_t i = 0; i < positions; ++i) {
        const std::string& name = record.bound_names[i];
        if (record.bound_type_only[i] || name == dead_code::kStarImport || is_used(facts, name)) continue;
        findings.push_back(
            make_dead_code_finding(module, name, SymbolKind::import, Confidence::High, file->path, record.line));
      }
    }
  }
  return findings;
}

}  // namespace ravlet
