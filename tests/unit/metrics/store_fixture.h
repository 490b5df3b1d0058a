#pragma once
// Helpers shared by the store tests: a temporary root, file reads and a Git repository.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/event.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "util/filesystem_path.h"

namespace ravlet::testing {

// The event as one line of the log.
inline std::string line_of(const metrics::Event& event) {
  std::string out;
  EXPECT_TRUE(event.serialize(out));
  return out;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The names in a directory, sorted.
inline std::vector<std::string> file_names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(path_to_utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string metrics_path(const TempDir& root, const std::string& name) {
  return root / (".ravlet/local-metrics/" + name);
}

// A repository on branch `branch` with one empty commit.
inline void make_git_repository(const std::string& root, const std::string& branch) {
  auto git = [&](std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.program = "git";
    spec.args = {"-c", "user.name=t", "-c", "user.email=t@example.com", "-c", "commit.gpgsign=false"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.working_directory = root;
    auto result = platform::run_process(spec);
    ASSERT_TRUE(result && result->succeeded()) << args[0];
  };
  git({"init", "-q", "-b", branch});
  git({"commit", "-q", "--allow-empty", "-m", "start"});
}

}  // namespace ravlet::testing
