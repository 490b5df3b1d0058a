/*
 * Reads a whole file as UTF-8 text, treating a missing file as empty text and labelling every
 * other read failure with the path.
 */
#include "config/file_helpers.h"

#include "platform/dir.h"
#include "util/reading_context.h"
#include "util/utf8_text.h"

namespace ravlet {

Expected<std::string> read_file_if_exists(const std::filesystem::path& path, std::size_t limit) {
  auto content = platform::read_regular_file(path_to_utf8(path), limit);
  if (!content) {
    // A missing file is a success with empty text, so callers cannot tell it from an empty file.
    if (content.error().is_not_found()) return std::string();
    return with_reading_context(std::move(content), path);
  }
  if (!is_valid_utf8(*content)) return Error::format("{} is not valid UTF-8", path_to_utf8(path));
  return content;
}

}  // namespace ravlet
