#pragma once
// The per-file smell detectors and what each is handed. Each appends to `findings` in its own
// fixed order and never fails.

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

class SmellSemantics;
class TypingSemantics;

// One file as the per-file detectors see it.
struct SmellContext {
  std::string_view path;
  const SourceFacts& facts;
  const TypingSemantics& typing;
  Language language = Language::Python;
};

void detect_complexity_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                              const Smells& smells, std::vector<SmellFinding>& findings);
void detect_size_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                        const Smells& smells, const std::vector<ClassFacts>& classes,
                        std::vector<SmellFinding>& findings);
void detect_function_rule_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                                 const Smells& smells, std::vector<SmellFinding>& findings);
void detect_divergent_change(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                             const std::vector<ClassFacts>& classes, std::vector<SmellFinding>& findings);
void detect_contract_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                            const std::vector<ClassFacts>& classes, std::vector<SmellFinding>& findings);

// Function name -> its facts; of two same-named functions the later one in the file.
using FunctionIndex = std::unordered_map<std::string_view, const FunctionFacts*>;

// Callee text -> first call of that text, for the calls that look like input or output.
std::map<std::string, const CallSite*, std::less<>> find_external_calls(const SmellContext& context,
                                                                        const FunctionFacts& function,
                                                                        const std::vector<CallSite>& calls,
                                                                        const FunctionIndex& index,
                                                                        const SmellSemantics& semantics);
void detect_loop_performance_smells(const SmellContext& context, const FunctionFacts& function,
                                    const FunctionIndex& index, const SmellSemantics& semantics,
                                    std::vector<SmellFinding>& findings);
void detect_loop_helper_smells(const SmellContext& context, const FunctionFacts& function, const FunctionIndex& index,
                               const SmellSemantics& semantics, std::vector<SmellFinding>& findings);

// The class whose instance `name` holds inside `function`: the function's own binding, else the
// module-level one.
std::optional<std::string_view> bound_instance_class(const SourceFacts& facts, std::string_view function,
                                                     std::string_view name);

using ClassNames = std::unordered_set<std::string_view>;

// `member_accesses`: receiver name -> attribute names read through it anywhere in the file.
void detect_feature_envy(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                         const TextMap<TextSet>& member_accesses, const ClassNames& class_names, const Smells& smells,
                         std::vector<SmellFinding>& findings);

void detect_type_safety_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                               const Smells& smells, std::vector<SmellFinding>& findings);
void detect_mutation_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                            const Smells& smells, std::vector<SmellFinding>& findings);
void detect_refused_bequest(const SmellContext& context, const std::vector<ClassFacts>& classes, const Smells& smells,
                            std::vector<SmellFinding>& findings);

}  // namespace ravlet
