#include "pilk/dead_code/extra.h"

namespace ravlet {
namespace {

bool is_special_method(std::string_view name) {
  return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

// One class under examination.
struct ClassScan {
  const ClassFacts& class_facts;
  const DeadCodeSettings* settings;
  TextSet read_through_self;  // every name any method of the class reads as self.<name>
};

bool is_method_used(const ClassScan& scan, const MemberUsage& usage, std::string_view name) {
  const std::string& class_name = scan.class_facts.name;
  if (is_special_method(name)) return true;
  if (scan.settings != nullptr && scan.settings->entry_names.contains(name)) return true;
  if (usage.is_override(class_name, name) || scan.read_through_self.contains(name)) return true;
  if (usage.is_member_referenced(class_name, name) || usage.is_name_referenced(name)) return true;
  // Public interface, or a class nothing shows any use of: either way not this pass's call.
  return usage.is_exported_class(class_name) || !usage.is_live_class(class_name);
}

// Line of the first class-body definition of `name` in the file.
std::uint64_t method_line(const SourceFacts& facts, std::string_view name) {
  for (const MethodDefinition& definition : facts.method_defs) {
    if (definition.name == name) return definition.line;
  }
  return 0;
}

}  // namespace

std::vector<DeadCodeFinding> collect_unused_methods(const std::vector<const SourceFile*>& candidates,
                                                    const ModuleIndex& modules, const MemberUsage& usage,
                                                    const SettingsByLanguage& settings) {
  std::vector<DeadCodeFinding> findings;
  for (const SourceFile* file : candidates) {
    std::string module = module_of(modules, file->path);
    for (const ClassFacts& class_facts : file->facts->classes) {
      ClassScan scan{class_facts, settings.find(file->language), {}};
      for (const auto& [method, names] : class_facts.self_attributes_by_method) {
        scan.read_through_self.insert(names.begin(), names.end());
      }
      TextSet seen;
      for (const std::string& method : class_facts.methods) {
        if (!seen.insert(method).second || is_method_used(scan, usage, method)) continue;
        findings.push_back(make_dead_code_finding(module, method, SymbolKind::method, Confidence::High, file->path,
                                                  method_line(*file->facts, method)));
      }
    }
  }
  return findings;
}

}  // namespace ravlet
