#pragma once
// How Python files map to dotted module names and how imports resolve against them.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravlet {

class PathProbes;

// The directory a file's module name is formed against: the nearest project directory above it
// (its "src" directory when the file lies there), else the directory above the topmost package
// around it. A package's folder is never a project directory, whatever marker it holds.
// For relative paths the search may reach the current directory, returned as the empty path.
std::string find_source_root(std::string_view file);
// The same, with the file system's answers shared with other searches of the scan.
std::string find_source_root(std::string_view file, PathProbes& probes);

// Where Python starts looking for what code in `folder` imports when a test runner loads it or it
// runs there: pytest puts the first folder from a test's own upward that is no package on the
// module path. A folder that keeps a pyproject.toml is where its project's tools run, so it is its
// own import base even when it is a package.
std::string python_import_base(std::string_view folder, PathProbes& probes);

// The folders pytest puts on the module path when it loads a conftest.py or a test module of a
// folder, in its "prepend" and "append" import modes: the first folder from that one upwards that
// holds no __init__.py (`is_package` tells which do) or whose name is no Python identifier. A name
// beyond ASCII may be one or not, so there both folders count, nearest first. What one folder
// learns serves every folder below it.
class PytestImportFolders {
 public:
  explicit PytestImportFolders(std::function<bool(std::string_view folder)> is_package)
      : is_package_(std::move(is_package)) {}
  const std::vector<std::string>& of(std::string_view folder);

 private:
  std::function<bool(std::string_view folder)> is_package_;
  std::unordered_map<std::string, std::vector<std::string>> known_;
};

// What pytest takes for a package: a folder whose __init__.py is a file.
std::function<bool(std::string_view folder)> pytest_package_test(PathProbes& probes);

// Python imports a folder without __init__.py as a namespace package, so where the folder above an
// import base is on the module path, `name.x` reaches the base's module x: the names of the base
// and of the folders above it up to the first that is a package or whose name no import can spell,
// joined as imports write them, the longest first.
std::vector<std::string> python_names_from_above(std::string_view base, PathProbes& probes);

// "pkg/sub/__init__.py" under its root gives "pkg.sub"; "pkg/mod.py" gives "pkg.mod". Only ".py"
// is stripped, so a stub never takes its module's name.
std::string python_module_name(std::string_view path, std::string_view root);

// Turns ".x", "..x.y" or "." into an absolute dotted name from the importing module's package;
// surplus dots stop at the top instead of failing.
std::string resolve_relative_import(std::string_view text, std::string_view package);

}  // namespace ravlet
