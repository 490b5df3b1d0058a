#pragma once
// Throw-away Git repositories for tests, isolated from the user's and the system's Git
// configuration.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diff/git_time_budget.h"
#include "platform/process.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet::testing {

// Call once before any repository is made; every `git` we start afterwards inherits it.
inline void isolate_git_from_the_host() {
#ifdef _WIN32
  set_env("GIT_CONFIG_GLOBAL", "NUL");
#else
  set_env("GIT_CONFIG_GLOBAL", "/dev/null");
#endif
  set_env("GIT_CONFIG_NOSYSTEM", "1");
  set_env("GIT_AUTHOR_NAME", "Test");
  set_env("GIT_AUTHOR_EMAIL", "test@example.invalid");
  set_env("GIT_COMMITTER_NAME", "Test");
  set_env("GIT_COMMITTER_EMAIL", "test@example.invalid");
  // A temporary directory must not count as inside whatever repository holds it.
  set_env("GIT_CEILING_DIRECTORIES", std::filesystem::temp_directory_path().string());
}

// A time budget for each query a test asks, as each stands for a command or tool call of its
// own: under an emulator the queries of one test together take longer than one call may.
class CallBudgets {
 public:
  GitTimeBudget& next() { return budgets_.emplace_back(); }

 private:
  std::deque<GitTimeBudget> budgets_;
};

inline void git(const std::string& directory, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = std::move(args);
  spec.working_directory = directory;
  Expected<platform::ProcessResult> result = platform::run_process(spec);
  ASSERT_TRUE(result) << result.error().chain();
  ASSERT_EQ(result->exit_code, 0) << result->stderr_bytes;
}

class GitRepo : public TempDir {
 public:
  GitRepo() { git(path(), {"-c", "init.defaultBranch=main", "init", "-q"}); }

  void write_each(std::initializer_list<std::string_view> relatives, std::string_view content) const {
    for (std::string_view relative : relatives) write(relative, content);
  }
  void run(std::vector<std::string> args) const { git(path(), std::move(args)); }
  void commit_all(const std::string& message) const {
    run({"add", "-A"});
    run({"commit", "-q", "-m", message});
  }
};

}  // namespace ravlet::testing
