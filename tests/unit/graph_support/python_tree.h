#pragma once
// A throw-away folder of Python files, parsed through the real parse driver, so graph tests
// run on the facts a scan would produce.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spine/graph/module_graph.h"
#include "spine/graph/module_roots.h"
#include "spine/parser/parse_driver.h"
#include "support/temp_dir.h"

namespace ravlet::testing {

class PythonTree {
 public:
  // With `project` set the folder holds a pyproject.toml, which makes it the source root of its
  // files whatever lies above the temp folder.
  explicit PythonTree(bool project = true) {
    if (project) write("pyproject.toml", "");
  }

  const std::string& root() const { return directory_.path(); }
  // The folder as a scan root, spelled as the system names it.
  ScanRootNames root_names() const { return {root(), root()}; }
  std::string path(std::string_view relative) const { return directory_ / relative; }
  void write(std::string_view relative, std::string_view text) const { directory_.write(relative, text); }
  void make_directory(std::string_view relative) const { std::filesystem::create_directories(path(relative)); }

  // Parses the named files, in this order, which is the scan's file order.
  std::vector<SourceFile> parse(const std::vector<std::string>& relatives) const {
    std::vector<std::string> paths;
    for (const std::string& relative : relatives) paths.push_back(path(relative));
    ParseOutcome outcome = parse_files(paths);
    EXPECT_TRUE(outcome.failed.empty());
    return std::move(outcome.parsed);
  }

  // Writes each (relative path, source) and parses them in that order.
  using Sources = std::vector<std::pair<std::string, std::string>>;
  std::vector<SourceFile> parse_sources(const Sources& sources) const {
    std::vector<std::string> relatives;
    for (const auto& [relative, text] : sources) {
      write(relative, text);
      relatives.push_back(relative);
    }
    return parse(relatives);
  }

 private:
  TempDir directory_;
};

// The module graph of `files`, as a scan alone in its call builds it.
inline ModuleGraph module_graph(const std::vector<SourceFile>& files, const std::vector<std::string>& configured_roots,
                                ScanRootNames root, const std::vector<std::string>& compiled_modules = {}) {
  FolderSourceRoots searched;
  return build_module_graph(files, compiled_modules, configured_roots, root, searched);
}

}  // namespace ravlet::testing
