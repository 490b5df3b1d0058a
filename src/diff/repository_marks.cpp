#include "diff/repository_marks.h"

#include "platform/dir.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// An entry's kind, and a file's text after it.
std::optional<FileContent> read_mark(const std::string& path) {
  Expected<platform::FileType> type = platform::file_type(path, false);
  if (!type) {
    if (type.error().is_not_found()) return FileContent{path, std::nullopt};
    return std::nullopt;
  }
  switch (*type) {
    case platform::FileType::directory:
      return FileContent{path, "directory"};
    case platform::FileType::regular: {
      Expected<std::string> text = platform::read_regular_file(path);
      if (!text) return std::nullopt;
      return FileContent{path, "file\n" + *text};
    }
    default:
      // Git reads a linked HEAD as a reference name; we read nothing through a link.
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<FileContent>> read_repository_marks(const std::string& top, const GitDirectories& git) {
  const std::string paths[] = {append_path(top, ".git"), append_path(git.git_dir, "HEAD"),
                               append_path(git.git_dir, "commondir"), append_path(git.common_dir, "objects"),
                               append_path(git.common_dir, "refs")};
  std::vector<FileContent> marks;
  for (const std::string& path : paths) {
    std::optional<FileContent> mark = read_mark(path);
    if (!mark) return std::nullopt;
    marks.push_back(std::move(*mark));
  }
  return marks;
}

}  // namespace ravlet
