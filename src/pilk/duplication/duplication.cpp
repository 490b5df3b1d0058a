#include "pilk/duplication/duplication.h"

namespace ravlet {

std::vector<CloneGroup> detect_duplication(const std::vector<SourceFile>&, const Duplication&, const std::string&) {
  return {};
}

}  // namespace ravlet
