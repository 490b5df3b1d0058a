/*
 * Chooses, for each edited file, the project root it is judged from, and groups a scope's files by
 * that root. The constructor fixes the home root and the bound; `root_of` walks up each file's
 * folders through `root_from`, which caches every folder it passes so sibling files reuse one
 * search.
 */
#include "mcp/gate/gate_roots.h"

#include <map>

#include "config/load.h"
#include "git_files/repository_top.h"
#include "platform/paths.h"
#include "scan_context/scan_context.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet::mcp {

GateRoots::GateRoots(const std::string& folder)
    : home_(project_root_of(folder, UnsureGitEntry::taken_as_top)), bound_(folder) {
  Expected<std::string> real = platform::canonical_path(folder);
  // If the folder cannot be made canonical, `placeable_` stays false and every file is judged from
  // `home_`.
  if (!real) return;
  std::optional<std::string> top = enclosing_repository_top(*real, UnsureGitEntry::taken_as_top);
  bound_ = top ? std::move(*top) : std::move(*real);
  if (Expected<std::string> home_real = platform::canonical_path(home_)) home_real_ = std::move(*home_real);
  placeable_ = true;
}

std::string GateRoots::root_of(std::string_view file) {
  if (!placeable_ || !path_starts_with(file, bound_)) return home_;
  std::optional<std::string_view> folder = parent_path(file);
  if (!folder) return home_;
  std::string root = root_from(*folder);
  if (!home_real_.empty() && compare_paths(root, home_real_) == 0) return home_;
  return root;
}

std::string GateRoots::root_from(std::string_view folder) {
  std::vector<std::string_view> passed;
  std::string root = bound_;
  // Stops at a cached folder, at the bound or anything above it (the root stays the bound), or at
  // the first folder with its own configuration or Git entry.
  for (std::optional<std::string_view> at = folder; at; at = parent_path(*at)) {
    if (auto known = roots_.find(std::string(*at)); known != roots_.end()) {
      root = known->second;
      break;
    }
    if (path_starts_with(bound_, *at)) break;
    passed.push_back(*at);
    // A repository nested in the bound is a project of its own, as for an agent started in it.
    if (has_own_configuration(path_from_utf8(*at)) || holds_git_entry(*at, UnsureGitEntry::taken_as_top)) {
      root = std::string(*at);
      break;
    }
  }
  // Every folder passed, including the one that became the root, is cached to the root found.
  for (std::string_view at : passed) roots_.emplace(std::string(at), root);
  return root;
}

std::vector<std::pair<std::string, DiffScope>> split_by_root(const DiffScope& scope, GateRoots& roots) {
  std::map<std::string, std::vector<std::string>, PathOrder> files_by_root;
  for (std::string& file : scope.files()) {
    std::string root = roots.root_of(file);
    files_by_root[std::move(root)].push_back(std::move(file));
  }
  std::vector<std::pair<std::string, DiffScope>> parts;
  parts.reserve(files_by_root.size());
  for (const auto& [root, files] : files_by_root) parts.emplace_back(root, scope.part(files));
  return parts;
}

}  // namespace ravlet::mcp
