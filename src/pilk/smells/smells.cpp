/*
 * Runs every smell detector over a set of source files and merges the results. For each file,
 * FileSmellInput builds the function and class indexes and the SmellContext that detectors read.
 * file_findings then runs the per-file detectors in table order, folds overload duplicates, drops
 * disabled kinds, applies rule actions and fills end lines. detect_smells runs the files in
 * parallel with TBB and then joins per-file findings, data clumps and finally module-graph
 * findings. A compile-time check ties each smell kind to exactly one detector row, and debug
 * builds assert that each detector reports only its own kinds.
 */
#include "pilk/smells/smells.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/overloads.h"
#include "profiles/registry.h"
#include "util/glob.h"

namespace ravlet {
namespace {

// The kinds one detector reports, a bit per kind index.
class SmellKindSet {
 public:
  // Constexpr, so the detector rows and the exhaustiveness check below can be built at compile
  // time.
  constexpr SmellKindSet(std::initializer_list<SmellKind> kinds) {
    for (SmellKind kind : kinds) bits_ |= bit(kind);
  }
  constexpr bool contains(SmellKind kind) const { return (bits_ & bit(kind)) != 0; }
  constexpr std::uint64_t bits() const { return bits_; }

 private:
  // A kind index of 64 or more would not fit one bit of the 64-bit mask.
  static_assert(kSmellKindCount <= 64);
  static constexpr std::uint64_t bit(SmellKind kind) { return std::uint64_t{1} << static_cast<unsigned>(kind); }
  std::uint64_t bits_ = 0;
};

struct FileDetectorRow {
  FileSmellDetector detect;
  SmellKindSet kinds;
};

struct ModuleDetectorRow {
  // Unlike file detectors, this one works on the whole module graph with all language settings and
  // returns its findings.
  std::vector<SmellFinding> (*detect)(const ModuleGraph& graph, const ResolvedSmells& settings);
  SmellKindSet kinds;
};

// Every kind's detector: with its words (findings/smell_kind.cpp) and its settings
// (config/smells/settings.h), the whole row of a kind. Within a file, findings are listed
// in the order of these detectors; data clumps follow the other findings of every file, and the
// module-graph smells come last.
constexpr auto kFileDetectors = [] {
  using enum SmellKind;
  return std::array<FileDetectorRow, 10>{{
      {detect_complexity_smells, {high_complexity, high_cognitive_complexity}},
      {detect_size_smells, {long_function, narrating_code, heavy_nested_function, large_class}},
      {detect_function_rule_smells,
       {deep_nesting, long_parameter_list, too_many_returns, magic_numbers, message_chain, unnecessary_nested_if,
        nested_ternary, split_variable}},
      {detect_divergent_change, {divergent_change}},
      {detect_contract_smells, {defensive_fallback, redundant_validation, divergent_abstraction}},
      {detect_feature_envy, {feature_envy, inappropriate_intimacy}},
      {detect_refused_bequest, {refused_bequest}},
      {detect_type_safety_smells, {boolean_blindness, loose_typing, magic_string_default, tuple_packing}},
      {detect_mutation_smells, {mutated_parameter, reassigned_parameter, implicit_schema, literal_membership}},
      {detect_loop_smells, {nested_loop, sort_in_loop, repeated_iteration, n_plus_one_call}},
  }};
}();
constexpr FileDetectorRow kDataClumpDetector = {detect_data_clumps, {SmellKind::data_clump}};
constexpr ModuleDetectorRow kModuleGraphDetector = {collect_module_graph_smells,
                                                    {SmellKind::shotgun_surgery_hazard, SmellKind::god_module}};

constexpr bool every_kind_has_one_detector() {
  // Both totals are needed. namings counts bits over all rows, so a kind named twice pushes it
  // past kSmellKindCount. named must equal the full mask of the low kSmellKindCount bits, so an
  // unnamed kind fails. Example with three kinds: rows {0,1} and {2} give namings 3 and named
  // 0b111.
  std::uint64_t named = 0;
  std::size_t namings = 0;
  auto add = [&](SmellKindSet kinds) {
    named |= kinds.bits();
    namings += static_cast<std::size_t>(std::popcount(kinds.bits()));
  };
  for (const FileDetectorRow& row : kFileDetectors) add(row.kinds);
  add(kDataClumpDetector.kinds);
  add(kModuleGraphDetector.kinds);
  return namings == kSmellKindCount && named == (std::uint64_t{1} << kSmellKindCount) - 1;
}
static_assert(every_kind_has_one_detector(), "every smell kind is reported by exactly one detector");

// Only called inside assert, hence [[maybe_unused]] for builds that define NDEBUG.
[[maybe_unused]] bool reports_only_its_kinds(SmellKindSet kinds, const std::vector<SmellFinding>& findings,
                                             std::size_t first) {
  return std::all_of(findings.begin() + static_cast<std::ptrdiff_t>(first), findings.end(),
                     [&](const SmellFinding& finding) { return kinds.contains(finding.kind); });
}

void run_detector(const FileDetectorRow& detector, const SmellContext& context, std::vector<SmellFinding>& findings) {
  // Findings before `first` belong to earlier detectors, so only the newly appended tail is
  // checked.
  [[maybe_unused]] const std::size_t first = findings.size();
  detector.detect(context, findings);
  assert(reports_only_its_kinds(detector.kinds, findings, first));
}

FunctionIndex index_functions(const SourceFacts& facts) {
  FunctionIndex index;
  // With duplicate names the last function in fact order wins.
  for (const FunctionFacts& function : facts.functions) index.insert_or_assign(function.name, &function);
  return index;
}

ClassNames name_classes(const SourceFacts& facts) {
  ClassNames names;
  for (const ClassFacts& class_facts : facts.classes) names.insert(class_facts.name);
  return names;
}

// One file's detector context, holding the indexes it refers to.
class FileSmellInput {
 public:
  // Members are initialized in declaration order, so profile_ and both indexes exist before
  // context_ takes references to them. Placing context_ earlier would bind it to unbuilt members.
  FileSmellInput(const SourceFile& file, const Smells& settings)
      : profile_(profile_for(file.language)),
        functions_by_name_(index_functions(*file.facts)),
        class_names_(name_classes(*file.facts)),
        context_{.path = file.path,
                 .language = file.language,
                 .facts = *file.facts,
                 .settings = settings,
                 .typing = profile_.typing_semantics,
                 .semantics = profile_.smell_semantics,
                 .functions_by_name = functions_by_name_,
                 .class_names = class_names_} {}
  // Copying is deleted because context_ refers to this object's own indexes, and a copy would
  // still point at the original's.
  FileSmellInput(const FileSmellInput&) = delete;
  FileSmellInput& operator=(const FileSmellInput&) = delete;

  const SmellContext& context() const { return context_; }

 private:
  const CompiledProfile& profile_;
  FunctionIndex functions_by_name_;
  ClassNames class_names_;
  SmellContext context_;
};

// A finding's last line: the end of the function, else of the class, that starts on its line.
void fill_end_lines(const SourceFacts& facts, std::vector<SmellFinding>& findings) {
  std::unordered_map<std::uint64_t, std::uint64_t> end_by_start;
  // Functions use insert_or_assign and classes use try_emplace, so on a shared start line a
  // function's end beats a class's, and among functions the last one wins.
  for (const FunctionFacts& function : facts.functions) end_by_start.insert_or_assign(function.start_line, function.end_line);
  for (const ClassFacts& class_facts : facts.classes) end_by_start.try_emplace(class_facts.start_line, class_facts.end_line);
  for (SmellFinding& finding : findings) {
    // An end line a detector already set is kept.
    if (finding.end_line != 0) continue;
    auto it = end_by_start.find(finding.line);
    finding.end_line = it != end_by_start.end() ? it->second : finding.line;
  }
}

void apply_rule_actions(const Smells& smells, std::vector<SmellFinding>& findings) {
  if (smells.rules.empty()) return;
  for (SmellFinding& finding : findings) {
    // Any kind with a configured rule has its action replaced by the rule's level.
    if (auto level = smells.rules.find(finding.kind)) finding.action = *level;
  }
}

std::vector<SmellFinding> file_findings(const SmellContext& context) {
  std::vector<SmellFinding> findings;
  for (const FileDetectorRow& detector : kFileDetectors) run_detector(detector, context, findings);
  // Overload folding runs before disabling and rule actions, so it sees every kind as detected.
  drop_repeated_overload_findings(context.facts.functions, findings);
  if (!context.settings.disabled.empty()) drop_disabled_smells(findings, context.settings);
  apply_rule_actions(context.settings, findings);
  fill_end_lines(context.facts, findings);
  return findings;
}

}  // namespace

void drop_disabled_smells(std::vector<SmellFinding>& findings, const Smells& smells) {
  std::erase_if(findings, [&](const SmellFinding& finding) { return smells.is_disabled(finding.kind); });
}

std::vector<SmellFinding> detect_file_smells(const SourceFile& file, const Smells& smells) {
  FileSmellInput input(file, smells);
  return file_findings(input.context());
}

std::vector<SmellFinding> detect_smells(const std::vector<SourceFile>& files, const ModuleGraph& graph,
                                        const ResolvedSmells& settings, const RootedGlobs& exclude) {
  if (!settings.enabled) return {};
  std::vector<const SourceFile*> kept;
  for (const SourceFile& file : files) {
    // Excluded files get no per-file findings, but the module graph detector still runs over the
    // whole graph.
    if (!exclude.is_match(file.path)) kept.push_back(&file);
  }

  // Data clumps follow every other per-file finding, so they are gathered apart and joined after;
  // they keep no end lines.
  std::vector<std::vector<SmellFinding>> per_file(kept.size());
  std::vector<std::vector<SmellFinding>> clumps_per_file(kept.size());
  // Each task writes only its own slot of the two vectors, so no locking is needed, and the join
  // below restores file order whatever the scheduling.
  tbb::parallel_for(std::size_t{0}, kept.size(), [&](std::size_t index) {
    const SourceFile& file = *kept[index];
    // Each file is judged under its own language's thresholds and rules.
    const Smells& smells = settings.for_language(file.language);
    FileSmellInput input(file, smells);
    per_file[index] = file_findings(input.context());
    // Clumps get rule actions but not the overload folding, disabled-kind filter or end-line
    // filling done in file_findings.
    run_detector(kDataClumpDetector, input.context(), clumps_per_file[index]);
    apply_rule_actions(smells, clumps_per_file[index]);
  });
  std::vector<SmellFinding> findings;
  // All per-file lists come first, then all clump lists, each in kept-file order.
  for (auto* lists : {&per_file, &clumps_per_file}) {
    for (std::vector<SmellFinding>& list : *lists) {
      findings.insert(findings.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
  }

  // Module findings take the rule actions only where their file is one of the kept files.
  std::unordered_map<std::string_view, Language> kept_languages;
  // The keys are views of the kept files' paths, valid while `files` lives.
  for (const SourceFile* file : kept) kept_languages.emplace(file->path, file->language);
  std::vector<SmellFinding> module_findings = kModuleGraphDetector.detect(graph, settings);
  assert(reports_only_its_kinds(kModuleGraphDetector.kinds, module_findings, 0));
  for (SmellFinding& finding : module_findings) {
    auto kept_file = kept_languages.find(finding.file);
    // A module finding whose file is excluded or unknown keeps the action its detector gave.
    if (kept_file != kept_languages.end()) {
      if (auto level = settings.for_language(kept_file->second).rules.find(finding.kind)) finding.action = *level;
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace ravlet
