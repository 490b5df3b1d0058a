#pragma once
// Which directory each file's module name is formed against, and the name it gets.

#include <cstdint>
#include <optional>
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
  // The name from the import base of the scan root (ModuleSemantics::import_base): one folder for
  // the whole tree, so no two files share it. It is the name the tree's own modules are imported
  // by from there, through namespace packages where a folder has no init file.
  std::string full_name;
  // The file's import base and its root as leading parts of `full_name` (their sizes), where the
  // modules the file imports are looked for first; none for a folder above where full names start.
  std::optional<std::uint32_t> base_prefix;
  std::optional<std::uint32_t> root_prefix;
  // The folders a test runner puts on the module path before it loads the file, through the
  // runner's files in the file's folder and above it (pytest's conftest.py), nearest first, as
  // leading parts of `full_name`; those the searches from `base_prefix`, `root_prefix` and the
  // top of the full names already cover are left out.
  std::vector<std::uint32_t> runner_prefixes;
};

// The records of a scan's files, and of the compiled modules beside them, which are named as a
// source in their place would be.
struct ModuleRecords {
  std::vector<ModuleRecord> files;     // in file order
  std::vector<ModuleRecord> compiled;  // in the order given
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

// The same, with the searches that other graphs of the call made, for the files and for the
// compiled modules at `compiled_modules` (paths spelled from the scan root, as the files').
ModuleRecords resolve_module_roots(const std::vector<SourceFile>& files,
                                   const std::vector<std::string>& compiled_modules,
                                   const std::vector<std::string>& configured_roots, ScanRootNames root,
                                   FolderSourceRoots& searched);

}  // namespace ravlet
