/*
 * Flags broad error handling paired with repeated empty fallbacks, guards that repeat on one
 * function path, and abstract classes with exactly two implementations whose own methods barely
 * overlap. The two function checks run for each function in file order. The class check then
 * matches each abstract class against the concrete classes of the same file.
 */
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/rule_helpers.h"
#include "util/dotted_name.h"

namespace ravlet {
namespace {

constexpr std::string_view kDefensiveFallbackMessage =
    "broad error handling combines with repeated empty fallbacks, hiding contract failures";
constexpr std::string_view kRedundantValidationMessage = "the same guard is checked repeatedly on one function path";
// Reported as the threshold because it is the smallest sum the condition admits: one broad handler
// plus two fallbacks.
constexpr std::uint32_t kDefensiveFallbackThreshold = 3;
constexpr std::uint32_t kTwoImplementations = 2;

// A local assigned more than once may change between two guards, so the repeated guard is then not
// treated as redundant.
bool reassigns_a_local(const FunctionFacts& function) {
  return std::any_of(function.assignment_counts.begin(), function.assignment_counts.end(),
                     [](const auto& entry) { return entry.second > 1; });
}

// Concrete classes of the file that name the abstract class as a base, by its last segment.
std::vector<const ClassFacts*> find_implementations(const std::vector<ClassFacts>& classes,
                                                    const ClassFacts& abstract_class) {
  std::vector<const ClassFacts*> implementations;
  // Only classes defined in this file are considered, and abstract ones never count as
  // implementations.
  for (const ClassFacts& candidate : classes) {
    if (candidate.is_abstract) continue;
    // Comparing the last segment lets a base written as `module.Name` match the class `Name`.
    bool derives = std::any_of(candidate.bases.begin(), candidate.bases.end(), [&](const std::string& base) {
      return last_dotted_segment(base) == abstract_class.name;
    });
    if (derives) implementations.push_back(&candidate);
  }
  return implementations;
}

// `inherited` must be sorted for binary_search. The result is sorted and unique, as
// set_intersection requires.
std::vector<std::string_view> own_methods(const ClassFacts& implementation, const std::vector<std::string_view>& inherited) {
  std::vector<std::string_view> own;
  for (const std::string& method : implementation.methods) {
    if (!std::binary_search(inherited.begin(), inherited.end(), std::string_view(method))) own.emplace_back(method);
  }
  std::sort(own.begin(), own.end());
  own.erase(std::unique(own.begin(), own.end()), own.end());
  return own;
}

bool implementations_diverge(const ClassFacts& abstract_class, const ClassFacts& first, const ClassFacts& second) {
  std::vector<std::string_view> inherited(abstract_class.methods.begin(), abstract_class.methods.end());
  std::sort(inherited.begin(), inherited.end());
  std::vector<std::string_view> b = own_methods(first, inherited);
  std::vector<std::string_view> c = own_methods(second, inherited);
  // Each implementation needs at least two methods of its own before the two can diverge.
  if (b.size() < 2 || c.size() < 2) return false;
  std::vector<std::string_view> shared;
  std::set_intersection(b.begin(), b.end(), c.begin(), c.end(), std::back_inserter(shared));
  std::size_t union_size = b.size() + c.size() - shared.size();
  // Diverging means the shared methods are fewer than a third of the union. Own methods {a,b,c}
  // and {c,d,e} share 1 of 5, and 3 < 5 diverges; {a,b} and {a,b,c} share 2 of 3, and 6 < 3 does
  // not.
  return 3 * shared.size() < union_size;
}

}  // namespace

void detect_contract_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const std::vector<ClassFacts>& classes = context.facts.classes;
  for (const FunctionFacts& function : context.facts.functions) {
    // Needs at least one broad handler and at least two empty fallbacks.
    if (function.bare_except_count >= 1 && function.empty_fallback_count >= 2) {
      findings.push_back(SmellFinding::make(SmellKind::defensive_fallback, std::string(kDefensiveFallbackMessage),
                                            context.path, function.start_line, context.symbol(function),
                                            ActionLevel::warning,
                                            low32(function.bare_except_count + function.empty_fallback_count),
                                            kDefensiveFallbackThreshold));
    }
    if (function.repeated_guard_count >= 1 && !reassigns_a_local(function)) {
      findings.push_back(SmellFinding::make(SmellKind::redundant_validation, std::string(kRedundantValidationMessage),
                                            context.path, function.start_line, context.symbol(function),
                                            ActionLevel::advisory, low32(function.repeated_guard_count), 0));
    }
  }
  for (const ClassFacts& abstract_class : classes) {
    if (!abstract_class.is_abstract) continue;
    std::vector<const ClassFacts*> implementations = find_implementations(classes, abstract_class);
    // One implementation, or three or more, is never reported.
    if (implementations.size() != kTwoImplementations) continue;
    if (!implementations_diverge(abstract_class, *implementations[0], *implementations[1])) continue;
    findings.push_back(SmellFinding::make(
        SmellKind::divergent_abstraction,
        fmt::format("{} has only two implementations with substantially different responsibilities", abstract_class.name),
        context.path, abstract_class.start_line, context.symbol(abstract_class), ActionLevel::warning,
        kTwoImplementations,
        kTwoImplementations));
  }
}

}  // namespace ravlet
