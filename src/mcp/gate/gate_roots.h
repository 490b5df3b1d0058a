#pragma once
// Where the gate judges an edited file from: where the gate started beside the file would, the
// nearest folder above it with a configuration of its own up to the top of its repository, else
// that top. So a project nested in a repository is judged by its own rules, and names its
// findings as the command line run in it does, wherever the agent started.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diff/scope.h"

namespace ravlet::mcp {

class GateRoots {
 public:
  // `folder`: the one the hook hands over, the agent's.
  explicit GateRoots(const std::string& folder);

  // Where the agent's folder is judged from; spelled as given when that is the folder itself.
  const std::string& home() const { return home_; }
  // The top of the folder's repository, else the folder: an edited file outside it is none of
  // the gate's.
  const std::string& bound() const { return bound_; }
  // The root that judges `file` (canonical): `home` as it spells it when that is the root, and
  // `home` for a file it cannot place.
  std::string root_of(std::string_view file);

 private:
  std::string root_from(std::string_view folder);

  std::string home_;
  std::string home_real_;  // empty when the file system cannot resolve it
  std::string bound_;
  bool placeable_ = false;
  // Folder to root, for every folder a search has passed, as files share their folders.
  std::unordered_map<std::string, std::string> roots_;
};

// The files of `scope` grouped by the root that judges them, roots in path order.
std::vector<std::pair<std::string, DiffScope>> split_by_root(const DiffScope& scope, GateRoots& roots);

}  // namespace ravlet::mcp
