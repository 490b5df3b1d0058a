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
  // The name the file is reported by: its plain name, or its full name where the plain name is
  // formed from a folder inside the tree (`named_in_full`).
  std::string graph_name;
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
  // The file's root is a folder inside the tree below where full names start (a folder without an
  // init file, or a project nested in the tree), other than the scanned project's own `src`. Its
  // plain name is one that a file of any other such folder may have too (`functions/a/util.py` and
  // `functions/b/util.py` are both `util`), so only its full name is its own: which of them would
  // keep the plain name would depend on which sibling folders exist.
  bool named_in_full = false;
};

// The records of a scan's files, and of the compiled modules beside them, which are named as a
// source in their place would be.
struct ModuleRecords {
  std::vector<ModuleRecord> files;     // in file order
  std::vector<ModuleRecord> compiled;  // in the order given
  // The names code may import the scan root's import base by through the folders above it
  // (ModuleSemantics::names_from_above), the longest first: an import that starts with one and a
  // dot reaches, by the rest, the module of that full name.
  std::vector<std::string> names_from_above;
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
