/*
 * Reads files whole for later comparison, recording an absent file as one without content rather
 * than as a failure.
 */
#include "diff/file_contents.h"

#include <utility>

#include "platform/dir.h"

namespace ravlet {

std::optional<FileContent> read_content(const std::string& path, OtherFiles others) {
  Expected<std::string> text = platform::read_regular_file(path);
  if (text) return FileContent{path, std::move(*text)};
  // A missing file counts as read with no content, and so does a file of a refused type when
  // `others` is as_unread. Any other error gives no comparable answer.
  const bool unread = text.error().is_not_found() ||
                      (others == OtherFiles::as_unread && platform::refused_file_type(text.error()).has_value());
  if (unread) return FileContent{path, std::nullopt};
  return std::nullopt;
}

std::optional<std::vector<FileContent>> read_contents(const std::vector<std::string>& paths, OtherFiles others) {
  std::vector<FileContent> contents;
  contents.reserve(paths.size());
  for (const std::string& path : paths) {
    std::optional<FileContent> content = read_content(path, others);
    // One file that cannot be compared makes the whole set unusable.
    if (!content) return std::nullopt;
    contents.push_back(std::move(*content));
  }
  return contents;
}

}  // namespace ravlet
