#include "pilk/smells/smells.h"

namespace ravlet {

std::vector<SmellFinding> detect_smells(const std::vector<SourceFile>&, const ModuleGraph&, const ResolvedSmells&) {
  return {};
}

}  // namespace ravlet
