#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "diff/source.h"
#include "git_repo.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::GitRepo;
using testing::TempDir;

constexpr std::string_view kDiff =
    "diff --git a/pkg/a.py b/pkg/a.py\n"
    "--- a/pkg/a.py\n"
    "+++ b/pkg/a.py\n"
    "@@ -1 +2,2 @@\n";

// Standard input of this process comes from a file for as long as the object lives.
class StdinFromFile {
 public:
#ifdef _WIN32
  // The runtime's own descriptor 0 is redirected, and with it the standard input handle.
  explicit StdinFromFile(const std::string& path) : saved_(::_dup(0)) {
    int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
    EXPECT_GE(fd, 0);
    ::_dup2(fd, 0);
    ::_close(fd);
  }
  ~StdinFromFile() {
    ::_dup2(saved_, 0);
    ::_close(saved_);
  }
#else
  explicit StdinFromFile(const std::string& path) : saved_(::dup(STDIN_FILENO)) {
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StdinFromFile() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
#endif

 private:
  int saved_;
};

class DiffSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git_from_the_host(); }
  TempDir dir;
  testing::CallBudgets calls;
};

TEST_F(DiffSourceTest, NoOptionGivesNeitherScopeNorIssue) {
  DiffLoad load = load_diff_source(dir.path(), false, std::nullopt, calls.next());
  EXPECT_FALSE(load.scope.has_value());
  EXPECT_TRUE(load.issues.empty());
}

// An endless file or standard input ends at the limit with an issue naming it, not with the
// memory exhausted.
TEST_F(DiffSourceTest, EndlessInputStopsAtTheLimit) {
  constexpr std::string_view kLimit = "input exceeds the limit of 128 MiB (134217728 bytes)";
  DiffLoad from_file = load_diff_source(dir.path(), false, std::string("/dev/zero"), calls.next());
  EXPECT_FALSE(from_file.scope.has_value());
  EXPECT_EQ(from_file.issues,
            (std::vector<Diagnostic>{{Stage::diff, "/dev/zero", "reading diff file /dev/zero: " + std::string(kLimit)}}));

  StdinFromFile endless("/dev/zero");
  DiffLoad from_stdin = load_diff_source(dir.path(), false, std::string("-"), calls.next());
  EXPECT_FALSE(from_stdin.scope.has_value());
  EXPECT_EQ(from_stdin.issues,
            (std::vector<Diagnostic>{{Stage::diff, std::nullopt, "reading unified diff from stdin: " + std::string(kLimit)}}));
}

TEST_F(DiffSourceTest, DiffFileIsReadRelativeToTheRoot) {
  dir.write("pkg/a.py", "");
  dir.write("change.diff", kDiff);
  dir.write("not-a-diff.txt", "hello\n");
  DiffLoad load = load_diff_source(dir.path(), false, dir / "change.diff", calls.next());
  ASSERT_TRUE(load.scope.has_value());
  EXPECT_TRUE(load.issues.empty());
  EXPECT_TRUE(load.scope->touches(dir / "pkg/a.py", 3, 3));
  EXPECT_FALSE(load.scope->touches(dir / "pkg/a.py", 1, 1));

  DiffLoad not_a_diff = load_diff_source(dir.path(), false, dir / "not-a-diff.txt", calls.next());
  ASSERT_TRUE(not_a_diff.scope.has_value());
  EXPECT_EQ(not_a_diff.scope->file_count(), 0u);
  EXPECT_TRUE(not_a_diff.issues.empty());
}

TEST_F(DiffSourceTest, UnreadableDiffFileIsADiagnosticWithTheFile) {
  RAVLET_POSIX_ONLY("POSIX error texts; the diff-from-missing end-to-end cases have the Windows form");
  dir.write("latin1.diff", "+++ b/caf\xe9.py\n");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir / "missing.diff",
       "reading diff file " + (dir / "missing.diff") + ": No such file or directory (os error 2)"},
      {dir / "latin1.diff", "reading diff file " + (dir / "latin1.diff") + ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    DiffLoad load = load_diff_source(dir.path(), false, c.path, calls.next());
    EXPECT_FALSE(load.scope.has_value());
    EXPECT_EQ(load.issues, (std::vector<Diagnostic>{{Stage::diff, c.path, c.message}}));
  }
}

TEST_F(DiffSourceTest, DashReadsStandardInput) {
  dir.write("pkg/a.py", "");
  struct Case {
    std::string_view input;
    std::size_t files;
  } cases[] = {{kDiff, 1}, {"", 0}};
  for (const Case& c : cases) {
    dir.write("stdin", c.input);
    StdinFromFile stdin_from(dir / "stdin");
    DiffLoad load = load_diff_source(dir.path(), false, "-", calls.next());
    ASSERT_TRUE(load.scope.has_value());
    EXPECT_TRUE(load.issues.empty());
    EXPECT_EQ(load.scope->file_count(), c.files);
  }
}

TEST_F(DiffSourceTest, StandardInputThatIsNotUtf8IsADiagnostic) {
  dir.write("stdin", "\xff\xfe");
  StdinFromFile stdin_from(dir / "stdin");
  DiffLoad load = load_diff_source(dir.path(), false, "-", calls.next());
  EXPECT_FALSE(load.scope.has_value());
  EXPECT_EQ(load.issues,
            (std::vector<Diagnostic>{
                {Stage::diff, std::nullopt, "reading unified diff from stdin: stream did not contain valid UTF-8"}}));
}

// --diff wins: the missing diff file is never looked at.
TEST_F(DiffSourceTest, GitDiffFailureIsADiagnosticWithoutAFile) {
  DiffLoad load = load_diff_source(dir.path(), true, dir / "missing.diff", calls.next());
  EXPECT_FALSE(load.scope.has_value());
  EXPECT_EQ(load.issues,
            (std::vector<Diagnostic>{{Stage::diff, std::nullopt,
                                      "`git rev-parse --show-toplevel` failed: fatal: not a git repository (or any "
                                      "of the parent directories): .git"}}));
}

TEST_F(DiffSourceTest, GitDiffOfTheWorkingTree) {
  GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.commit_all("start");
  repo.write("a.py", "x = 2\n");
  DiffLoad load = load_diff_source(repo.path(), true, std::nullopt, calls.next());
  ASSERT_TRUE(load.scope.has_value());
  EXPECT_TRUE(load.issues.empty());
  EXPECT_TRUE(load.scope->touches(repo / "a.py", 1, 1));
}

}  // namespace
}  // namespace ravlet
