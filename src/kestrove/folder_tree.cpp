/*
 * Keeps folders as (parent, name) steps in one hash map, numbering each new folder in the order it
 * is added. `added_` maps a number back to its step, and every lookup, including those in const
 * methods, adds to the step count.
 */
#include "kestrove/folder_tree.h"

#include <functional>

#include "util/path_components.h"

namespace ravlet {

std::size_t FolderTree::StepHash::operator()(const Step& step) const noexcept {
  // Mixes the name's hash with the parent times a large odd constant, so the same name under
  // different parents hashes apart.
  return std::hash<std::string_view>{}(step.name) ^ (std::size_t{step.parent} * 0x9e3779b97f4a7c15ULL);
}

FolderTree::Folder FolderTree::add_folder(std::string_view path) {
  Folder folder = 0;
  for (std::string_view name : path_components(path)) folder = add_child(folder, name);
  return folder;
}

FolderTree::Folder FolderTree::add_child(Folder parent, std::string_view name) {
  ++steps_;
  // A new step takes the current count as its number; an existing one keeps its own.
  auto [child, added] = children_.try_emplace(Step{parent, name}, count_);
  if (added) {
    ++count_;
    added_.push_back(Step{parent, name});
  }
  return child->second;
}

std::vector<FolderTree::Folder> FolderTree::folders_above(std::string_view path) const {
  std::vector<std::string_view> names = path_components(path);
  std::vector<Folder> folders;
  if (names.empty()) return folders;
  // The last component is dropped as the file; the walk stops at the first folder never added.
  names.pop_back();
  Folder folder = 0;
  for (std::string_view name : names) {
    ++steps_;
    auto child = children_.find(Step{folder, name});
    if (child == children_.end()) break;
    folder = child->second;
    folders.push_back(folder);
  }
  return folders;
}

std::optional<FolderTree::Folder> FolderTree::child(Folder parent, std::string_view name) const {
  ++steps_;
  auto found = children_.find(Step{parent, name});
  return found == children_.end() ? std::nullopt : std::optional<Folder>(found->second);
}

}  // namespace ravlet
