#include "util/reading_context.h"

#include <fmt/core.h>

namespace ravlet {

std::string reading_context_message(const std::filesystem::path& path) {
  return fmt::format("reading {}", path.string());
}

}  // namespace ravlet
