#pragma once

#include "profiles/registry.h"

namespace ravlet {

// Python's hook sets. Stateless: one shared instance serves every file and thread.
class PythonProfile final : public ModuleSemantics, public DeadCodeHooks, public SmellSemantics, public TypingSemantics {
 public:
  std::string source_roots(std::string_view file) const override;
  std::string module_name_for_path(std::string_view path, std::string_view root) const override;
  bool is_package_init(std::string_view path) const override;
  std::string package_of_module(std::string_view module, bool is_package) const override;
  std::string resolve_import(const ImportRecord& record, std::string_view package) const override;
  std::string owned_name(std::string_view path, std::string_view base, std::string_view name) const override;
  std::string qualify(std::string_view parent, std::string_view member) const override;
  bool ignores_import_edge(std::string_view importing_module, std::string_view imported_module) const override;
};

}  // namespace ravlet
