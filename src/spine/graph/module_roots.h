#pragma once
// Which directory each file's module name is formed against, and the name it gets.

#include <string>
#include <vector>

#include "spine/parser/source_file.h"

namespace ravlet {

struct ModuleRecord {
  std::string root;
  std::string name;        // plain dotted name
  std::string graph_name;  // the node's name; differs only when the profile renames a shared name
};

// One record per file, in file order. Configured roots win over the profile's own source roots;
// among them the deepest that contains the file, the later one on a tie.
std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& configured_roots);

}  // namespace ravlet
