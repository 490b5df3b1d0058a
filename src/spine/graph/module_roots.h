#pragma once
// Which directory each file's module name is formed against, and the name it gets.

#include <string>
#include <string_view>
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
// What the source-root searches of the module graphs of one call's scans learn, as the file system
// stood for the call: each path is probed once, and a search that reaches a folder another one
// climbed through ends there, so a folder searched for again costs a lookup. The graphs' threads
// share it.
class FolderSourceRoots {
 public:
  PathProbes& probes() { return probes_; }

 private:
  PathProbes probes_;
};

// The same, with the searches that other graphs of the call made.
std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& configured_roots, ScanRootNames root,
                                               FolderSourceRoots& searched);

}  // namespace ravlet
