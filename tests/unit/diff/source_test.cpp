/*
 * Tests load_diff_source, which turns the diff options into an optional scope of changed lines and
 * a list of diagnostics, covering no option, a diff file, "-" for standard input, and the git flag
 * that asks git itself for the working-tree diff. Cases that read standard input write their text
 * to a file in the temp folder first and then build a StdinFromFile, whose lifetime bounds the
 * redirect. Every call takes a fresh budget from calls.next(). Each test gets its own TempDir, and
 * git is isolated from the host's settings once for the whole suite.
 */
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "diff/source.h"
#include "scope_ranges.h"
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
    // Binary mode keeps the runtime from translating line endings, so encoded test input reaches
    // the reader byte for byte.
    int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
    // A failed open is reported without stopping the test; the descriptor copy that follows then
    // fails and leaves standard input as it was.
    EXPECT_GE(fd, 0);
    ::_dup2(fd, 0);
    ::_close(fd);
  }
  // Puts the saved descriptor back on 0 and closes the copy, so cases that redirect once per loop
  // turn neither leak descriptors nor see the previous case's input.
  ~StdinFromFile() {
    ::_dup2(saved_, 0);
    ::_close(saved_);
  }
#else
  // The original standard input is duplicated before it is replaced, so the destructor can restore
  // it.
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
  // Duplicate of the original standard input, owned by this object and closed by its destructor.
  int saved_;
};

class DiffSourceTest : public ::testing::Test {
 protected:
  // Runs once before any test in the suite, so git calls made by load_diff_source do not read the
  // host's configuration.
  static void SetUpTestSuite() { testing::isolate_git_from_the_host(); }
  TempDir dir;
  // Each load_diff_source call takes its own budget through next().
  testing::CallBudgets calls;
};

// With the git flag off and no path there is nothing to restrict by, so there is neither a scope
// nor an issue.
TEST_F(DiffSourceTest, NoOptionGivesNeitherScopeNorIssue) {
  DiffLoad load = load_diff_source(dir.path(), false, std::nullopt, calls.next());
  EXPECT_FALSE(load.scope.has_value());
  EXPECT_TRUE(load.issues.empty());
}

// An endless file or standard input ends at the limit with an issue naming it, not with the
// memory exhausted.
TEST_F(DiffSourceTest, EndlessInputStopsAtTheLimit) {
  // 128 MiB is 128 × 1024 × 1024 = 134217728 bytes; the file and standard-input readers report the
  // same limit text.
  constexpr std::string_view kLimit = "input exceeds the limit of 128 MiB (134217728 bytes)";
  DiffLoad from_file = load_diff_source(dir.path(), false, std::string("/dev/zero"), calls.next());
  EXPECT_FALSE(from_file.scope.has_value());
  // A diff file's issue names its path; the standard-input issue further down has no file and a
  // different prefix.
  EXPECT_EQ(from_file.issues,
            (std::vector<Diagnostic>{{Stage::diff, "/dev/zero", "reading diff file /dev/zero: " + std::string(kLimit)}}));

  // The redirect lasts to the end of the test, after the file case has already run.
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

  // A file with no diff headers is not an error: it gives a scope that holds zero files.
  DiffLoad not_a_diff = load_diff_source(dir.path(), false, dir / "not-a-diff.txt", calls.next());
  ASSERT_TRUE(not_a_diff.scope.has_value());
  EXPECT_EQ(not_a_diff.scope->file_count(), 0u);
  EXPECT_TRUE(not_a_diff.issues.empty());
}

TEST_F(DiffSourceTest, UnreadableDiffFileIsADiagnosticWithTheFile) {
  // The expected texts include the operating system's error wording, so the test runs only on
  // POSIX.
  RAVLET_POSIX_ONLY("POSIX error texts; the diff-from-missing end-to-end cases have the Windows form");
  // The explicit length keeps the embedded NUL bytes, which a plain literal would cut off at the
  // first one.
  dir.write("utf32.diff", std::string("\xFF\xFE\0\0d\0\0\0", 8));
  dir.write("unmarked.diff", std::string("d\0i\0", 4));
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir / "missing.diff",
       "reading diff file " + (dir / "missing.diff") + ": No such file or directory (os error 2)"},
      {dir / "utf32.diff", "reading diff file " + (dir / "utf32.diff") + ": the diff is UTF-32 text; write it as UTF-8"},
      {dir / "unmarked.diff", "reading diff file " + (dir / "unmarked.diff") +
                                  ": the diff starts with a NUL byte, as UTF-16 or UTF-32 without a byte order "
                                  "mark does; write it as UTF-8"},
  };
  // Each unreadable case gives no scope and exactly one diagnostic that carries the file's path.
  for (const Case& c : cases) {
    DiffLoad load = load_diff_source(dir.path(), false, c.path, calls.next());
    EXPECT_FALSE(load.scope.has_value());
    EXPECT_EQ(load.issues, (std::vector<Diagnostic>{{Stage::diff, c.path, c.message}}));
  }
}

// UTF-16 as a Windows shell saves text: the mark, then two bytes a character.
std::string utf16(std::string_view ascii, bool big_endian) {
  // The mark comes first and tells the reader which byte order follows.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Each ASCII character becomes two bytes, with the NUL after it for little-endian or before it
  // for big-endian, so 'd' becomes "d\0" or "\0d".
  for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// However a shell saved it, a diff names the lines the plain one does; its changed lines need not
// be UTF-8, only what names the files is read.
TEST_F(DiffSourceTest, EveryEncodingOfTheDiffGivesTheSameLines) {
  dir.write("pkg/a.py", "");
  // The \xe9 bytes are not valid UTF-8 and sit in the changed lines of notes.txt; loading must
  // still succeed and still find pkg/a.py's range from kDiff that follows.
  const std::string cp1252_note =
      "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1 +1 @@\n-caf\xe9\n+th\xe9\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + std::string(kDiff)},
      {"UTF-16, little-endian", utf16(kDiff, false)},
      {"UTF-16, big-endian", utf16(kDiff, true)},
      {"a changed file that is not UTF-8", cp1252_note + std::string(kDiff)},
  };
  for (const Case& c : cases) {
    dir.write("change.diff", c.text);
    dir.write("stdin", c.text);
    StdinFromFile stdin_from(dir / "stdin");
    for (const std::string& source : {dir / "change.diff", std::string("-")}) {
      DiffLoad load = load_diff_source(dir.path(), false, source, calls.next());
      ASSERT_TRUE(load.scope.has_value()) << c.name;
      EXPECT_TRUE(load.issues.empty()) << c.name;
      EXPECT_EQ(testing::ranges(*load.scope, dir / "pkg/a.py"), (std::vector<LineRange>{{2, 3}})) << c.name;
    }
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

// A diff names files from the repository's top, or with `git diff --relative` from the folder it
// ran in; a scan of a folder inside the repository places them either way.
TEST_F(DiffSourceTest, DiffPathsArePlacedAsGitMeansThem) {
  // A .git/HEAD marks repo as the repository top for placing paths, while outside has none.
  dir.write("repo/.git/HEAD", "");
  dir.write("repo/app/pkg/a.py", "");
  dir.write("repo/pkg/a.py", "");
  // app/app/b.py and app/b.py make "app/b.py" ambiguous: read from the top it is repo/app/b.py,
  // read relatively it is repo/app/app/b.py, and the expected result shows the top reading is
  // tried first.
  dir.write("repo/app/app/b.py", "");
  dir.write("repo/app/b.py", "");
  dir.write("outside/pkg/a.py", "");
  auto diff_of = [](const std::string& path) {
    return "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path + "\n@@ -1 +2,2 @@\n";
  };
  struct Case {
    const char* name;
    std::string root;
    std::string diff;
    std::string changed;  // the file whose lines 2 and 3 changed
  } cases[] = {
      {"from the top, scanned below it", dir / "repo/app", diff_of("app/pkg/a.py"), dir / "repo/app/pkg/a.py"},
      {"relative to the scanned folder", dir / "repo/app", diff_of("pkg/a.py"), dir / "repo/app/pkg/a.py"},
      {"from the top, scanned at the top", dir / "repo", diff_of("pkg/a.py"), dir / "repo/pkg/a.py"},
      {"from the top, before a relative reading", dir / "repo/app", diff_of("app/b.py"), dir / "repo/app/b.py"},
      {"outside a repository", dir / "outside", diff_of("pkg/a.py"), dir / "outside/pkg/a.py"},
  };
  for (const Case& c : cases) {
    dir.write("stdin", c.diff);
    StdinFromFile stdin_from(dir / "stdin");
    DiffLoad load = load_diff_source(c.root, false, "-", calls.next());
    ASSERT_TRUE(load.scope.has_value()) << c.name;
    EXPECT_TRUE(load.issues.empty()) << c.name;
    // Exactly one file is placed, the one the case expects.
    EXPECT_EQ(load.scope->files(), std::vector<std::string>{c.changed}) << c.name;
  }
}

// A diff that names files none of which is in the scanned tree says so; one that names none, or
// one that cannot be read, stays as it was.
TEST_F(DiffSourceTest, ADiffOfOtherFilesIsNoted) {
  dir.write("repo/.git/HEAD", "");
  dir.write("repo/app/a.py", "");
  dir.write("repo/docs/guide.txt", "");
  // docs/guide.txt exists in the repository but outside the scanned app folder, and gone.py exists
  // nowhere, so neither of the 2 files lands in the scan.
  const std::string other_folder =
      "diff --git a/docs/guide.txt b/docs/guide.txt\n+++ b/docs/guide.txt\n@@ -1 +1 @@\n"
      "diff --git a/gone.py b/gone.py\n+++ b/gone.py\n@@ -1 +1 @@\n";
  dir.write("other.diff", other_folder);
  DiffLoad load = load_diff_source(dir / "repo/app", false, dir / "other.diff", calls.next());
  ASSERT_TRUE(load.scope.has_value());
  EXPECT_EQ(load.issues, (std::vector<Diagnostic>{{Stage::diff, dir / "other.diff",
                                                   "the diff names 2 files and none is in the scanned folder: its "
                                                   "paths were read from the repository's top, and from the "
                                                   "scanned folder as `git diff --relative` writes them"}}));

  dir.write("plain/a.py", "");
  dir.write("stdin", "diff --git a/gone.py b/gone.py\n+++ b/gone.py\n@@ -1 +1 @@\n");
  StdinFromFile stdin_from(dir / "stdin");
  // plain has no repository, so only the scanned-folder reading is tried and the message names
  // just that one; a diff from standard input has no file in its diagnostic.
  DiffLoad outside = load_diff_source(dir / "plain", false, "-", calls.next());
  ASSERT_TRUE(outside.scope.has_value());
  EXPECT_EQ(outside.issues,
            (std::vector<Diagnostic>{{Stage::diff, std::nullopt,
                                      "the diff names 1 file and none is in the scanned folder: its paths were "
                                      "read from the scanned folder"}}));

  // A diff that only deletes a file leaves no new file to place, so no issue is raised.
  dir.write("stdin", "diff --git a/a.py b/a.py\n+++ /dev/null\n@@ -1 +0,0 @@\n");
  StdinFromFile deleted_only(dir / "stdin");
  EXPECT_TRUE(load_diff_source(dir / "plain", false, "-", calls.next()).issues.empty());
}

// --diff wins: the missing diff file is never looked at.
TEST_F(DiffSourceTest, GitDiffFailureIsADiagnosticWithoutAFile) {
  // The temp folder is not a repository, so git's own failure text becomes the one diagnostic,
  // with no file attached.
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
