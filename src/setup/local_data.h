#pragma once
// The repository's `.ravlet/` folder and its ignore entries, and the error contexts that every
// setup step words alike.

#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "setup/install_scope.h"
#include "util/error.h"
#include "util/utf8_text.h"

namespace ravlet {

template <typename T>
Expected<T> context_creating_dir(Expected<T> result, const std::string& path) {
  return std::move(result).context(fmt::format("creating {}", decode_utf8_lossy(path)));
}

template <typename T>
Expected<T> context_creating_parent(Expected<T> result, const std::string& path) {
  return std::move(result).context(fmt::format("creating {}", decode_utf8_lossy(path)));
}

template <typename T>
Expected<T> context_writing_file(Expected<T> result, const std::string& path) {
  return std::move(result).context(fmt::format("writing {}", decode_utf8_lossy(path)));
}

// Creates a directory and its missing ancestors. In a project it refuses when the directory
// itself is a symbolic link: whatever is written into it afterwards would land outside the tree.
Status create_install_directory(const std::string& path, InstallScope scope);

// Replaces the whole file through a temporary file beside it, so a failure never leaves it
// half-written. In a project a link in its place is replaced; in the home the file the link
// leads to is replaced and the link stays.
Status replace_whole_file(const std::string& path, std::string_view content, InstallScope scope);

// Fails, naming the link, when any of `paths` lies below `root` behind a symbolic link (or is
// one). Run over every file a project install reads or writes before the first is touched.
Status refuse_linked_paths(const std::string& root, const std::vector<std::string>& paths);

// An agent's or a project's file: regular files only, and never more than a bounded size.
Expected<std::string> read_agent_file(const std::string& path);

Expected<std::string> ensure_gitignore_entry(const std::string& root);
Expected<std::string> ensure_local_data_dir(const std::string& root);

}  // namespace ravlet
