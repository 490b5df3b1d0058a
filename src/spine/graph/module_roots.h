#pragma once
// Which directory each file's module name is formed against, and the name it gets.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profiles/path_probes.h"
#include "spine/parser/source_file.h"

namespace ravlet {

// The scan root as the files' paths spell it, and as the file system names it
// (platform::stored_path). Roots are searched and modules named through the stored names, so that
// a root typed ".", "..", relative, through a link or in another letter case names every module
// as the folder's own path does, and the search for a file's source root may climb above the
// folder typed.
struct ScanRootNames {
  std::string_view spelled;
  std::string_view stored;
};

struct ModuleRecord {
  std::string root;  // in the stored names
  std::string name;        // plain dotted name
  std::string graph_name;  // the node's name; differs only when the profile renames a shared name
};

// One record per file, in file order. Configured roots win over the profile's own source roots;
// among them the deepest that contains the file, the later one on a tie.
// `configured_roots` are joined to the spelled root.
std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& configured_roots, ScanRootNames root);
// The source roots of folders, each searched for once by the module graphs of one call's scans,
// as the file system stood for the call. The graphs' threads share it.
class FolderSourceRoots {
 public:
  PathProbes& probes() { return probes_; }
  // `folder` is keyed by its language.
  std::optional<std::string> find(const std::string& folder);
  void add(const std::string& folder, const std::string& root);

 private:
  PathProbes probes_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> roots_;
};

// The same, with the searches that other graphs of the call made.
std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& configured_roots, ScanRootNames root,
                                               FolderSourceRoots& searched);

}  // namespace ravlet
