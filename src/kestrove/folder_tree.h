#pragma once
// The folders above a set of files, found again by the components of a path. Asking which of
// them hold a file costs as many steps as its path has components, however deep the tree:
// looking each folder above a file up by its whole path would cost the path's length at every
// level, so a tree nested a thousand deep would pay a thousand times over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ravlet {

class FolderTree {
 public:
  using Folder = std::uint32_t;

  // The folder `path` names, added with every folder above it when missing. The tree keeps views
  // into `path`: it must outlive the tree.
  Folder add_folder(std::string_view path);

  // The folders of the tree that `path` lies in, from the outermost down: the one at index i has
  // i + 1 components. The path's own last component is taken for a file and left out.
  std::vector<Folder> folders_above(std::string_view path) const;

  // The folder (or file, added as a folder) named `name` directly below `parent`, where added.
  std::optional<Folder> child(Folder parent, std::string_view name) const;
  // Adds it where missing. The tree keeps a view of `name`, which must outlive it.
  Folder add_child(Folder parent, std::string_view name);
  // What a folder other than 0 was added as: the folder it lies in, and its name.
  Folder parent(Folder folder) const { return added_[folder].parent; }
  std::string_view name(Folder folder) const { return added_[folder].name; }

  // Every folder ever added is below this count.
  std::size_t folder_count() const { return count_; }

  // The components looked up so far, adding and asking alike: the work the tree has done.
  std::uint64_t steps() const { return steps_; }

 private:
  struct Step {
    Folder parent;
    std::string_view name;
    friend bool operator==(const Step&, const Step&) = default;
  };
  struct StepHash {
    std::size_t operator()(const Step& step) const noexcept;
  };

  std::unordered_map<Step, Folder, StepHash> children_;
  std::vector<Step> added_ = {Step{0, {}}};  // by folder
  // Folder 0 stands above the first component of every path.
  Folder count_ = 1;
  mutable std::uint64_t steps_ = 0;
};

}  // namespace ravlet
