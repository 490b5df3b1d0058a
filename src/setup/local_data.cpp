/*
 * Reads agent files up to a size bound, creates install directories, replaces files whole, checks
 * paths for symbolic links, and sets up the repository's `.ravlet/` folder. Writes in a project go
 * to the named path and refuse links; writes in the home follow a final link to its target. The
 * two `ensure_` functions return a message for the user on success.
 */
#include "setup/local_data.h"

#include <string_view>

#include "config/file_helpers.h"
#include "util/filesystem_path.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/linked_paths.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace ravlet {
namespace {

// The bound passed to `read_regular_file`: 64 << 20 = 67,108,864 bytes.
constexpr std::size_t kMaxAgentFileBytes = 64u << 20;
// The whole content of `.ravlet/.gitignore`, so git ignores everything in that folder.
constexpr std::string_view kIgnoreEverything = "*\n";
// The leading newline leaves a blank line between the block and the lines above it.
constexpr std::string_view kGitignoreBlock = "\n# ravlet local data (dorv cache + local-only metrics)\n.ravlet/\n";

// Only these exact forms count after trimming. A pattern such as `/.ravlet/` does not, and the
// block is then appended.
bool covers_local_data(std::string_view line) {
  line = trim_white_space(line);
  return line == ".ravlet/" || line == ".ravlet";
}

}  // namespace

Expected<std::string> read_agent_file(const std::string& path) {
  return platform::read_regular_file(path, kMaxAgentFileBytes);
}

Status create_install_directory(const std::string& path, InstallScope scope) {
  // Looked up without following links. When the lookup fails, as for a path not created yet,
  // nothing is refused.
  auto type = platform::file_type(path, /*follow_links=*/false);
  if (scope == InstallScope::project && type && *type == platform::FileType::symlink) {
    return Error("refusing to write through a symbolic link");
  }
  return platform::create_directories(path);
}

Status replace_whole_file(const std::string& path, std::string_view content, InstallScope scope) {
  if (scope == InstallScope::project) return platform::replace_file(path, content);
  auto target = platform::follow_final_links(path);
  if (!target) return std::move(target).error();
  return platform::replace_file(*target, content);
}

Status refuse_linked_paths(const std::string& root, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // Stops at the first path with a link. When the link is the path itself, the message says so
    // instead of naming a parent.
    std::optional<std::string> link = platform::first_link_below(root, path);
    if (!link) continue;
    if (*link == path) return Error::format("refusing to write {}: it is a symbolic link", decode_utf8_lossy(path));
    return Error::format("refusing to write {} through the symbolic link {}", decode_utf8_lossy(path),
                         decode_utf8_lossy(*link));
  }
  return {};
}

Expected<std::string> ensure_gitignore_entry(const std::string& root) {
  const std::string path = platform::join_path(root, ".gitignore");
  auto text = read_file_if_exists(path_from_utf8(path));
  if (!text) return std::move(text).error();
  std::string_view rest = *text;
  // For a last line with no newline, `substr(0, npos)` takes the rest, and the loop then stops.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (covers_local_data(rest.substr(0, end))) return std::string(".gitignore already covers .ravlet/");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string updated = std::move(*text);
  // Ends an unterminated last line first: `build` becomes `build\n`, followed by the block.
  if (!updated.empty() && updated.back() != '\n') updated += '\n';
  updated += kGitignoreBlock;
  Status written = context_writing_file(replace_whole_file(path, updated, InstallScope::project), path);
  if (!written) return std::move(written).error();
  return std::string("added .ravlet/ to .gitignore");
}

Expected<std::string> ensure_local_data_dir(const std::string& root) {
  const std::string directory = platform::join_path(root, ".ravlet");
  Status created = context_creating_dir(create_install_directory(directory, InstallScope::project), directory);
  if (!created) return std::move(created).error();
  const std::string ignore_file = platform::join_path(directory, ".gitignore");
  // Written only when nothing exists at that path, not even a link, so an existing ignore file is
  // kept. The message below is returned either way.
  if (!platform::file_type(ignore_file, /*follow_links=*/false)) {
    Status written = context_writing_file(
        replace_whole_file(ignore_file, kIgnoreEverything, InstallScope::project), ignore_file);
    if (!written) return std::move(written).error();
  }
  return std::string("created .ravlet/ for local metrics and caches");
}

}  // namespace ravlet
