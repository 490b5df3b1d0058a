#include "pilk/dead_code/dead_code.h"

namespace ravlet {

std::vector<DeadCodeFinding> detect_dead_code(const ModuleGraph&, const std::vector<SourceFile>&, const DeadCode&) {
  return {};
}

}  // namespace ravlet
