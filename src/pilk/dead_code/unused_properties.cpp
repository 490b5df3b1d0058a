/*
 * Reports class attributes that nothing appears to read. find_unused_properties works out member
 * usage once over all the candidates, then sends each attribute of each class through is_unused.
 * is_unused applies its exemptions in order: private names, data classes, framework-managed
 * attributes, unused pydantic models, self reads and member references. Each attribute that gets
 * through becomes a property finding named by the qualified class and the attribute.
 */
#include <fmt/format.h>

#include "pilk/dead_code/extra.h"
#include "pilk/dead_code/facts_lookup.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

// The attribute counts as read when any method of the class reads it as self.<name>.
bool is_read_through_self(const ClassFacts& class_facts, std::string_view name) {
  for (const auto& [method, names] : class_facts.self_attributes_by_method) {
    if (names.contains(name)) return true;
  }
  return false;
}

// A name that several classes declare passes even when untyped readers use it, since those
// cannot tell which class they read; its finding is then Low.
bool is_unused(const ClassFacts& class_facts, std::span<const std::string> class_decorators,
               const ClassAttribute& attribute, const DeadCodeHooks& hooks, const MemberUsage& usage) {
  // Names that begin with an underscore are never reported.
  if (attribute.name.starts_with('_')) return false;
  if (hooks.is_data_class(class_facts, class_decorators)) return false;
  if (hooks.is_framework_managed_attribute(attribute)) return false;
  // A pydantic model is exempt only while nothing shows the class live, so the attributes of a
  // live model are still checked.
  if (hooks.is_pydantic_model(class_facts) && !usage.is_live_class(class_facts.name)) return false;
  if (is_read_through_self(class_facts, attribute.name)) return false;
  if (usage.is_member_referenced(class_facts.name, attribute.name)) return false;
  auto count = usage.attribute_counts.find(attribute.name);
  // For example, with attribute_counts["size"] == 1 and a bare-name reference to `size`, the
  // attribute is kept. With a count of 2 it is reported, as Low.
  if (count == usage.attribute_counts.end() || count->second != 1) return true;
  return !usage.is_name_referenced(attribute.name);
}

}  // namespace

std::vector<DeadCodeFinding> find_unused_properties(const std::vector<const SourceFile*>& candidates,
                                                    const ModuleIndex& modules, const OutsideBindings& outside) {
  // Usage is analysed once over every candidate, outside bindings included, and shared by all
  // files.
  MemberUsage usage = analyze_member_usage(candidates, outside);
  std::vector<DeadCodeFinding> findings;
  for (const SourceFile* file : candidates) {
    const DeadCodeHooks& hooks = profile_for(file->language).dead_code_hooks;
    const SourceFacts& facts = *file->facts;
    std::string module = module_of(modules, file->path);
    for (const ClassFacts& class_facts : facts.classes) {
      std::span<const std::string> class_decorators = dead_code::decorators_of(facts, class_facts.name);
      for (const ClassAttribute& attribute : class_facts.attributes) {
        if (!is_unused(class_facts, class_decorators, attribute, hooks, usage)) continue;
        // The same bare-name test that exempts a single declaration lowers the confidence for a
        // shared name.
        Confidence confidence = usage.is_name_referenced(attribute.name) ? Confidence::Low : Confidence::High;
        std::string symbol = fmt::format("{}.{}", qualified_name(facts, class_facts), attribute.name);
        findings.push_back(make_dead_code_finding(module, std::move(symbol), SymbolKind::property, confidence,
                                                  file->path, attribute.line));
      }
    }
  }
  return findings;
}

}  // namespace ravlet
