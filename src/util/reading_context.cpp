/*
 * Builds the "reading" context text that failed file reads carry.
 */
#include "util/reading_context.h"

#include <fmt/core.h>

#include "util/filesystem_path.h"

namespace ravlet {

std::string reading_context_message(const std::filesystem::path& path) {
  return fmt::format("reading {}", path_to_utf8(path));
}

}  // namespace ravlet
