/*
 * Copies bytes unchanged between std::string and char8_t strings, so paths are read and written as
 * UTF-8.
 */
#include "util/filesystem_path.h"

namespace ravlet {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ravlet
