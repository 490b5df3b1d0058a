#include <optional>

#include "pilk/dead_code/extra.h"

namespace ravlet {
namespace {

bool is_special_method(std::string_view name) {
  return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

// `__name` is mangled with its class's name, so no other class calls it by that name.
bool is_class_private(std::string_view name) { return name.starts_with("__") && !name.ends_with("__"); }

// One class under examination.
struct ClassScan {
  const std::string& module;
  const SourceFile& file;
  const ClassFacts& class_facts;
  TextSet seen;
  const DeadCodeSettings* settings;
  TextSet read_through_self;  // every name any method of the class reads as self.<name>
};

// The class's own first definition of the method: another class of the file may define one of
// the same name earlier.
std::uint64_t method_line(const ClassFacts& class_facts, std::size_t index) {
  return index < class_facts.method_lines.size() ? class_facts.method_lines[index] : 0;
}

std::optional<DeadCodeFinding> classify_method_usage(const ClassScan& scan, const MemberUsage& usage,
                                                     const std::string& name, std::size_t index) {
  const std::string& class_name = scan.class_facts.name;
  if (is_special_method(name)) return std::nullopt;
  if (scan.settings != nullptr && scan.settings->entry_names.contains(name)) return std::nullopt;
  if (usage.is_override(class_name, name) || scan.read_through_self.contains(name)) return std::nullopt;
  // A base the project does not define may call it, as a framework calls its hooks.
  if (usage.derives_from_outside(class_name) && !is_class_private(name)) return std::nullopt;
  // A bare name in the class body is the method itself: property(getter), a handler table.
  if (scan.class_facts.body_reads.contains(name)) return std::nullopt;
  if (usage.is_method_referenced(class_name, name) || usage.is_name_referenced(name)) return std::nullopt;
  // Public interface, or a class nothing shows any use of: either way not this pass's call.
  if (usage.is_exported_class(class_name) || !usage.is_live_class(class_name)) return std::nullopt;
  // Named with its class, as two classes of one module may each leave a method of this name unused.
  return make_dead_code_finding(scan.module, qualified_name(*scan.file.facts, scan.class_facts) + "." + name,
                                SymbolKind::method, Confidence::High, scan.file.path,
                                method_line(scan.class_facts, index));
}

}  // namespace

std::vector<DeadCodeFinding> collect_unused_methods(const std::vector<const SourceFile*>& candidates,
                                                    const ModuleIndex& modules, const MemberUsage& usage,
                                                    const SettingsByLanguage& settings) {
  std::vector<DeadCodeFinding> findings;
  for (const SourceFile* file : candidates) {
    std::string module = module_of(modules, file->path);
    for (const ClassFacts& class_facts : file->facts->classes) {
      ClassScan scan{module, *file, class_facts, {}, settings.find(file->language), {}};
      for (const auto& [method, names] : class_facts.self_attributes_by_method) {
        scan.read_through_self.insert(names.begin(), names.end());
      }
      for (std::size_t index = 0; index < class_facts.methods.size(); ++index) {
        const std::string& method = class_facts.methods[index];
        if (!scan.seen.insert(method).second) continue;
        if (auto finding = classify_method_usage(scan, usage, method, index)) findings.push_back(std::move(*finding));
      }
    }
  }
  return findings;
}

}  // namespace ravlet
