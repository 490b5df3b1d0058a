#include "pilk/smells/smells.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "pilk/smells/detectors.h"
#include "profiles/registry.h"
#include "util/glob.h"

namespace ravlet {
namespace {

// A finding's last line: the end of the function, else of the class, that starts on its line.
void fill_end_lines(const SourceFacts& facts, std::vector<SmellFinding>& findings) {
  std::unordered_map<std::uint64_t, std::uint64_t> end_by_start;
  for (const FunctionFacts& function : facts.functions) end_by_start.insert_or_assign(function.start_line, function.end_line);
  for (const ClassFacts& class_facts : facts.classes) end_by_start.try_emplace(class_facts.start_line, class_facts.end_line);
  for (SmellFinding& finding : findings) {
    if (finding.end_line != 0) continue;
    auto it = end_by_start.find(finding.line);
    finding.end_line = it != end_by_start.end() ? it->second : finding.line;
  }
}

void apply_rule_actions(const Smells& smells, std::vector<SmellFinding>& findings) {
  if (smells.rules.empty()) return;
  for (SmellFinding& finding : findings) {
    if (auto level = smells.rules.find(finding.kind)) finding.action = *level;
  }
}

}  // namespace

void drop_disabled_smells(std::vector<SmellFinding>& findings, const Smells& smells) {
  std::erase_if(findings, [&](const SmellFinding& finding) { return smells.is_disabled(finding.kind); });
}

std::vector<SmellFinding> detect_file_smells(const SourceFile& file, const Smells& smells) {
  const CompiledProfile& profile = profile_for(file.language);
  const SourceFacts& facts = *file.facts;
  SmellContext context{.path = file.path, .facts = facts, .typing = profile.typing_semantics, .language = file.language};
  std::vector<SmellFinding> findings;
  detect_complexity_smells(context, facts.functions, smells, findings);
  detect_size_smells(context, facts.functions, smells, facts.classes, findings);
  detect_function_rule_smells(context, facts.functions, smells, findings);
  detect_divergent_change(context, facts.functions, facts.classes, findings);
  detect_contract_smells(context, facts.functions, facts.classes, findings);
  ClassNames class_names;
  for (const ClassFacts& class_facts : facts.classes) class_names.insert(class_facts.name);
  detect_feature_envy(context, facts.functions, facts.attributes_by_name, class_names, smells, findings);
  detect_refused_bequest(context, facts.classes, smells, findings);
  detect_type_safety_smells(context, facts.functions, smells, findings);
  detect_mutation_smells(context, facts.functions, smells, findings);
  FunctionIndex index;
  for (const FunctionFacts& function : facts.functions) index.insert_or_assign(function.name, &function);
  for (const FunctionFacts& function : facts.functions) {
    detect_loop_performance_smells(context, function, index, profile.smell_semantics, findings);
    detect_loop_helper_smells(context, function, index, profile.smell_semantics, findings);
  }
  if (!smells.disabled.empty()) drop_disabled_smells(findings, smells);
  apply_rule_actions(smells, findings);
  fill_end_lines(facts, findings);
  return findings;
}

std::vector<SmellFinding> detect_smells(const std::vector<SourceFile>& files, const ModuleGraph& graph,
                                        const ResolvedSmells& settings, const GlobSet& exclude) {
  if (!settings.enabled) return {};
  std::vector<const SourceFile*> kept;
  for (const SourceFile& file : files) {
    if (!exclude.is_match(file.path)) kept.push_back(&file);
  }

  // Data clumps follow every other per-file finding, so they are gathered apart and joined after.
  std::vector<std::vector<SmellFinding>> per_file(kept.size());
  std::vector<std::vector<SmellFinding>> clumps_per_file(kept.size());
  tbb::parallel_for(std::size_t{0}, kept.size(), [&](std::size_t index) {
    const SourceFile& file = *kept[index];
    const Smells& smells = settings.for_language(file.language);
    per_file[index] = detect_file_smells(file, smells);
    clumps_per_file[index] = detect_data_clumps(file, smells);
    apply_rule_actions(smells, clumps_per_file[index]);
  });
  std::vector<SmellFinding> findings;
  for (auto* lists : {&per_file, &clumps_per_file}) {
    for (std::vector<SmellFinding>& list : *lists) {
      findings.insert(findings.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
  }

  // Module findings take the rule actions only where their file is one of the kept files.
  std::unordered_map<std::string_view, Language> kept_languages;
  for (const SourceFile* file : kept) kept_languages.emplace(file->path, file->language);
  for (SmellFinding& finding : collect_module_graph_smells(graph, settings)) {
    auto kept_file = kept_languages.find(finding.file);
    if (kept_file != kept_languages.end()) {
      if (auto level = settings.for_language(kept_file->second).rules.find(finding.kind)) finding.action = *level;
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace ravlet
