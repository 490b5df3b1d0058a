#pragma once
// The smell detectors and what they are handed. A per-file detector takes one `SmellContext` and
// appends to `findings` in its own fixed order; no detector fails. Which detector reports which
// kind, and in what order they run, is the table in smells.cpp.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/smells/settings.h"
#include "findings/language.h"
#include "findings/records.h"
#include "profiles/source_facts.h"

namespace ravlet {

class ModuleGraph;
class SmellSemantics;
class TypingSemantics;

// Function name -> its facts; of two same-named functions the later one in the file.
using FunctionIndex = std::unordered_map<std::string_view, const FunctionFacts*>;
using ClassNames = std::unordered_set<std::string_view>;

// One file as every per-file detector sees it, with the indexes they share built once.
struct SmellContext {
  std::string_view path;
  Language language = Language::Python;
  const SourceFacts& facts;
  const Smells& settings;  // of the file's language
  const TypingSemantics& typing;
  const SmellSemantics& semantics;
  const FunctionIndex& functions_by_name;
  const ClassNames& class_names;  // of the classes the file defines

  // What a finding on a definition names: its qualified name, so that same-named methods of two
  // classes are two findings.
  std::string symbol(const FunctionFacts& function) const { return qualified_name(facts, function); }
  std::string symbol(const ClassFacts& class_facts) const { return qualified_name(facts, class_facts); }
};

using FileSmellDetector = void (*)(const SmellContext& context, std::vector<SmellFinding>& findings);

void detect_complexity_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_size_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_function_rule_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_divergent_change(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_contract_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
// Feature envy and inappropriate intimacy.
void detect_feature_envy(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_refused_bequest(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_type_safety_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
void detect_mutation_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
// Per function in file order: its own loops, then the helpers it calls inside them.
void detect_loop_smells(const SmellContext& context, std::vector<SmellFinding>& findings);
// Groups of parameter names that recur together across the file's signatures.
void detect_data_clumps(const SmellContext& context, std::vector<SmellFinding>& findings);

// Modules that too many others import, or that both import and are imported too much. Runs over
// the whole graph; not narrowed by the smell excludes.
std::vector<SmellFinding> collect_module_graph_smells(const ModuleGraph& graph, const ResolvedSmells& settings);

// Callee text -> first call of that text, for the calls that look like input or output.
std::map<std::string, const CallSite*, std::less<>> find_external_calls(const SmellContext& context,
                                                                        const FunctionFacts& function,
                                                                        const std::vector<CallSite>& calls);

// The class whose instance `name` holds inside `function`: the function's own binding, else the
// module-level one.
std::optional<std::string_view> bound_instance_class(const SourceFacts& facts, std::string_view function,
                                                     std::string_view name);

}  // namespace ravlet
