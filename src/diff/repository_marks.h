#pragma once
// What Git reads to take a top directory's ".git" for the repository there, or to pass it by
// for an enclosing one: the ".git" entry itself (a file's text), and in the Git directory its
// HEAD and "commondir", and whether the common directory holds "objects" and "refs". While
// these are as they were, Git decides as it did.

#include <optional>
#include <string>
#include <vector>

#include "diff/file_contents.h"
#include "git_files/repository_folders.h"

namespace ravlet {

// Nothing when one of them cannot be compared (a link, an unreadable file).
std::optional<std::vector<FileContent>> read_repository_marks(const std::string& top, const GitDirectories& git);

}  // namespace ravlet
