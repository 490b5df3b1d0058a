#pragma once
// The optional passes, each behind its own switch: unused imports, methods and class attributes.

#include <vector>

#include "findings/records.h"
#include "pilk/dead_code/member_usage.h"
#include "pilk/dead_code/settings.h"

namespace ravlet {

// Module-level imports whose bound name the module never uses and no other module imports from it.
std::vector<DeadCodeFinding> find_unused_imports(const std::vector<const SourceFile*>& candidates,
                                                 const ModuleIndex& modules, const ModuleGraph& graph,
                                                 const SettingsByLanguage& settings);

// Methods nothing refers to, in classes that show signs of use and are not exported.
std::vector<DeadCodeFinding> collect_unused_methods(const std::vector<const SourceFile*>& candidates,
                                                    const ModuleIndex& modules, const MemberUsage& usage,
                                                    const SettingsByLanguage& settings);

// Typed class-body attributes nothing reads; builds its own usage index from the candidates.
std::vector<DeadCodeFinding> find_unused_properties(const std::vector<const SourceFile*>& candidates,
                                                    const ModuleIndex& modules, const OutsideBindings& outside);

}  // namespace ravlet
