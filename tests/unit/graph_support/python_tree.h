#pragma once
// A throw-away folder of Python files, parsed through the real parse driver, so graph tests
// run on the facts a scan would produce.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "spine/parser/parse_driver.h"

namespace ravlet::testing {

class PythonTree {
 public:
  // With `project` set the folder holds a pyproject.toml, which makes it the source root of its
  // files whatever lies above the temp folder.
  explicit PythonTree(bool project = true) {
    std::random_device random;
    for (;;) {
      const auto candidate = std::filesystem::temp_directory_path() / ("ravlet-graph-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        root_ = candidate.string();
        break;
      }
    }
    if (project) write("pyproject.toml", "");
  }
  ~PythonTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PythonTree(const PythonTree&) = delete;
  PythonTree& operator=(const PythonTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  void write(std::string_view relative, std::string_view text) {
    const std::filesystem::path target = path(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
  }
  void make_directory(std::string_view relative) { std::filesystem::create_directories(path(relative)); }

  // Parses the named files, in this order, which is the scan's file order.
  std::vector<SourceFile> parse(const std::vector<std::string>& relatives) const {
    std::vector<std::string> paths;
    for (const std::string& relative : relatives) paths.push_back(path(relative));
    ParseOutcome outcome = parse_files(paths);
    EXPECT_TRUE(outcome.failed.empty());
    return std::move(outcome.parsed);
  }

 private:
  std::string root_;
};

}  // namespace ravlet::testing
