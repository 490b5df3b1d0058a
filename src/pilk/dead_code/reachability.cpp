/*
 * Reports module-level symbols that nothing appears to use. `find_unreferenced_symbols` walks
 * every graph node, skipping modules with no language settings, external, entry, fileless, ignored
 * or star-imported ones. For each remaining module, `collect_module_importers` gathers what
 * non-ignored importers take from it, and `PathsInStrings` adds the names that dotted string
 * literals spell. `report_module` then tests each top-level name against entry decorators, entry
 * names, entry classes, `is_name_used` and unknown decorators before adding a finding.
 * `PathsInStrings` is built once, before the loop, and the summaries point into its sets, so it
 * must outlive them.
 */
#include "pilk/dead_code/reachability.h"

#include <algorithm>

#include "pilk/dead_code/facts_lookup.h"
#include "profiles/registry.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

using dead_code::decorators_of;
using dead_code::lookup;

// With no counted importer the module may still be loaded some other way, so confidence is Low.
// Otherwise it is Medium when importers name nothing or the module may be read whole, and High
// when, say, two importers name `f` and `g` and nothing reads it whole.
Confidence module_confidence(const ImporterSummary& importers, const SourceFacts& facts) {
  if (importers.importer_count == 0) return Confidence::Low;
  // A module handed on whole may be read through any of its names by whoever receives it, and so
  // may one that reads its own namespace whole.
  const bool reached_whole = importers.module_as_value || importers.named_in_string || facts.reads_own_namespace;
  // `||` binds tighter than `?:`, so the test is (no names imported, or reached whole).
  return importers.imported_names.empty() || reached_whole ? Confidence::Medium : Confidence::High;
}

void report_module(const ModuleNode& node, const SourceFile& file, const ImporterSummary& importers,
                   const DeadCode& config, const DeadCodeSettings& settings, const DeadCodeHooks& hooks,
                   const EntryClassesByFile& entry_classes, std::vector<DeadCodeFinding>& findings) {
  const SourceFacts& facts = *file.facts;
  Confidence confidence = module_confidence(importers, facts);
  TextSet seen;
  for (const std::string& name : facts.top_level_names) {
    // A name listed twice is checked once, so it yields at most one finding.
    if (!seen.insert(name).second) continue;
    const SymbolKind* recorded_kind = lookup(facts.top_level_kinds, name);
    // A name with no recorded kind is treated as a function, so the variable switch never filters
    // it.
    SymbolKind kind = recorded_kind ? *recorded_kind : SymbolKind::function;
    if (kind == SymbolKind::variable && !config.unused_variables) continue;
    DecoratorVerdict verdict = hooks.classify_decorators(decorators_of(facts, name), settings.entry_decorators);
    if (verdict == DecoratorVerdict::EntryPoint) continue;
    if (settings.entry_names.contains(name)) continue;
    if (is_entry_name_in_file(entry_classes, node.path, name, kind)) continue;
    if (is_name_used(file, hooks, name, importers)) continue;
    // A decorator we do not know may well be what uses the symbol.
    if (verdict == DecoratorVerdict::Custom) continue;
    // A missing line is reported as 0.
    const std::uint32_t* line = lookup(facts.top_level_lines, name);
    findings.push_back(make_dead_code_finding(node.name, name, kind, confidence, node.path, line ? *line : 0));
  }
}

bool is_ignored_importer(const ModuleNode& importer, const SettingsByLanguage& settings) {
  const DeadCodeSettings* importer_settings = settings.find(importer.language);
  // A language with no settings has no ignore globs, so its importers always count.
  return importer_settings != nullptr && importer_settings->ignored_globs.is_match(importer.path);
}

}  // namespace

ImporterSummary collect_module_importers(const ModuleGraph& graph, NodeIndex node, const SettingsByLanguage& settings) {
  ImporterSummary summary;
  for (EdgeIndex index : graph.incoming(node)) {
    const ImportEdge& edge = graph.edge(index);
    if (is_ignored_importer(graph.node(edge.source), settings)) continue;
    // Each edge counts, so a module importing twice adds two.
    ++summary.importer_count;
    summary.module_as_value = summary.module_as_value || edge.module_as_value;
    for (const std::string& name : edge.names) {
      if (name == dead_code::kStarImport) {
        // The caller skips the whole module on this flag, because a star import may take any of
        // its names.
        summary.star_import = true;
      } else {
        summary.imported_names.insert(name);
      }
    }
  }
  // Names read through a path of submodules are taken from the module like imported ones, though
  // no import statement of the reader names the module.
  for (EdgeIndex index : graph.path_uses_into(node)) {
    const PathUse& use = graph.path_uses()[index];
    if (is_ignored_importer(graph.node(use.source), settings)) continue;
    summary.imported_names.insert(use.names.begin(), use.names.end());
    summary.module_as_value = summary.module_as_value || use.module_as_value;
  }
  return summary;
}

PathsInStrings::PathsInStrings(const ModuleGraph& graph, const std::vector<SourceFile>& files,
                               const SettingsByLanguage& settings)
    : named_modules_(graph.node_count(), false) {
  // Only plain module names resolve; a path that names no module yields nothing.
  auto internal = [&](std::string_view name) { return graph.find_plain_name(name); };
  for (const SourceFile* file : select_usage_files(files, settings)) {
    if (!file->facts) continue;
    for (const std::string& path : file->facts->dotted_strings) {
      if (std::optional<NodeIndex> module = internal(path)) named_modules_[*module] = true;
      // Every dot may end a module's path: "pkg.mod.Name.attr" reaches Name of pkg.mod.
      for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
        // Each prefix up to a dot is tried as a module, and only the single segment after it is
        // recorded. For "pkg.mod.Name.attr", prefix "pkg.mod" records "Name", and if "pkg" is also
        // a module it records "mod".
        std::optional<NodeIndex> module = internal(std::string_view(path).substr(0, dot));
        if (!module) continue;
        const std::size_t end = path.find('.', dot + 1);
        names_[*module].insert(path.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1));
      }
    }
  }
}

void PathsInStrings::add_to(NodeIndex node, ImporterSummary& summary) const {
  // OR keeps a flag set by an earlier source.
  summary.named_in_string = summary.named_in_string || named_modules_[node];
  // The pointer refers into `names_`, so it stays valid only while this object lives.
  if (auto found = names_.find(node); found != names_.end()) summary.named_in_strings = &found->second;
}

bool is_entry_module(const ModuleNode& node, const DeadCodeHooks& hooks, const TextSet& pyproject_entry_modules,
                     const RootedGlobs& entry_globs) {
  return hooks.is_main_module_name(path_file_stem(node.path).value_or("")) || pyproject_entry_modules.contains(node.name) ||
         entry_globs.is_match(node.path);
}

bool is_name_used(const SourceFile& file, const DeadCodeHooks& hooks, std::string_view name,
                  const ImporterSummary& importers) {
  const SourceFacts& facts = *file.facts;
  // Private and test names count as used, so they are never reported.
  if (hooks.is_private_or_test_name(name)) return true;
  if (dead_code::is_listed_in_dunder_all(facts, name)) return true;
  const std::uint32_t* count = dead_code::lookup(facts.name_counts, name);
  // A count of one is taken as the definition alone; any further occurrence in the file counts as
  // a use.
  if (count != nullptr && *count > 1) return true;
  // `named_in_strings` is null when no string spells a path through this module.
  if (importers.named_in_strings != nullptr && importers.named_in_strings->contains(name)) return true;
  return importers.imported_names.contains(name);
}

std::vector<DeadCodeFinding> find_unreferenced_symbols(const ModuleGraph& graph, const std::vector<SourceFile>& files,
                                                       const DeadCode& config, const SettingsByLanguage& settings) {
  TextSet pyproject_entry_modules(config.pyproject_entry_modules.begin(), config.pyproject_entry_modules.end());
  EntryClassesByFile entry_classes = collect_entry_names_by_file(files, config.entrypoint_bases);
  const PathsInStrings paths_in_strings(graph, files, settings);
  std::vector<DeadCodeFinding> findings;
  for (NodeIndex index = 0; index < graph.node_count(); ++index) {
    const ModuleNode& node = graph.node(index);
    const DeadCodeSettings* language = settings.find(node.language);
    if (language == nullptr || node.external) continue;
    const DeadCodeHooks& hooks = profile_for(node.language).dead_code_hooks;
    if (is_entry_module(node, hooks, pyproject_entry_modules, language->entry_globs)) continue;
    // Nodes whose file index is missing or out of range have no facts to read, so they are
    // skipped.
    if (!node.file_index || *node.file_index >= files.size()) continue;
    if (language->ignored_globs.is_match(node.path)) continue;
    ImporterSummary importers = collect_module_importers(graph, index, settings);
    // This check comes before the string lookup, so star-imported modules are never examined
    // further.
    if (importers.star_import) continue;
    paths_in_strings.add_to(index, importers);
    report_module(node, files[*node.file_index], importers, config, *language, hooks, entry_classes, findings);
  }
  return findings;
}

}  // namespace ravlet
