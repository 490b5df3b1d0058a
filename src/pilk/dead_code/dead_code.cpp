/*
 * Runs the dead-code passes over the scanned files: unreferenced module-level symbols always, then
 * unused imports, methods and class attributes, each only when its switch is on. Per-language
 * settings are built once and shared by every pass, while module paths, candidate files and
 * outside bindings are computed only when at least one optional pass runs.
 */
#include "pilk/dead_code/dead_code.h"

#include "pilk/dead_code/extra.h"
#include "pilk/dead_code/reachability.h"
#include "pilk/dead_code/settings.h"
#include "spine/graph/module_graph.h"

namespace ravlet {

std::vector<DeadCodeFinding> detect_dead_code(const ModuleGraph& graph, const std::vector<SourceFile>& files,
                                              const DeadCode& settings, const RootedGlobs& entry_points) {
  SettingsByLanguage by_language(files, settings, entry_points);
  std::vector<DeadCodeFinding> findings = find_unreferenced_symbols(graph, files, settings, by_language);
  // With all three optional switches off, the index and candidate work below is skipped.
  if (!settings.unused_imports && !settings.unused_methods && !settings.unused_properties) return findings;

  // Files named as entry points are examined here like any other; only the globs exclude.
  ModuleIndex modules = index_module_paths(graph);
  std::vector<const SourceFile*> candidates = select_candidate_files(files, by_language);
  // Only the method and property passes read outside bindings; otherwise an empty set is passed.
  const OutsideBindings outside = settings.unused_methods || settings.unused_properties ? OutsideBindings(graph, files)
                                                                                         : OutsideBindings();
  auto append = [&](std::vector<DeadCodeFinding> more) {
    findings.insert(findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  if (settings.unused_imports) append(find_unused_imports(candidates, modules, graph, by_language));
  if (settings.unused_methods) {
    MemberUsage usage = analyze_member_usage(select_usage_files(files, by_language), outside);
    append(collect_unused_methods(candidates, modules, usage, by_language));
  }
  if (settings.unused_properties) append(find_unused_properties(candidates, modules, outside));
  return findings;
}

}  // namespace ravlet
