#pragma once
// The per-file smell detectors and what each is handed. Each appends to `findings` in its own
// fixed order and never fails.

#include <string_view>
#include <vector>

#include "config/smells/settings.h"
#include "findings/language.h"
#include "findings/records.h"
#include "profiles/source_facts.h"

namespace ravlet {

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

void detect_mutation_smells(const SmellContext& context, const std::vector<FunctionFacts>& functions,
                            const Smells& smells, std::vector<SmellFinding>& findings);
void detect_refused_bequest(const SmellContext& context, const std::vector<ClassFacts>& classes, const Smells& smells,
                            std::vector<SmellFinding>& findings);

}  // namespace ravlet
