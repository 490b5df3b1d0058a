#pragma once

#include "profiles/registry.h"

namespace ravlet {

// Python's hook sets. Stateless: one shared instance serves every file and thread.
class PythonProfile final : public ModuleSemantics, public DeadCodeHooks, public SmellSemantics, public TypingSemantics {
 public:
  bool ignores_import_edge(std::string_view importing_module, std::string_view imported_module) const override;
};

}  // namespace ravlet
