/*
 * Tests how selected tests become runner invocations and how those run. `build_runner_invocations`
 * keeps only selected tests, groups them by runner and root, and gives each group a program and
 * fixed arguments. `runner_program_path` looks for a project copy of a runner, falling back to its
 * bare name. `run_test_invocations` starts each invocation in turn and reports whether any failed.
 * The programs are `/bin/sh` scripts written into a `TempDir`.
 */
#include "kestrove/runners.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

// Writes a shell script and gives its owner read, write and execute, so it can be found and
// started as a program.
void write_program(const testing::TempDir& dir, std::string_view relative, std::string_view body) {
  dir.write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(dir / relative, std::filesystem::perms::owner_all);
}

// `tests/test_c.py` is discovered but not selected, so it is left out. The jest entry shares a
// path with a selected pytest test, so it is kept too.
TEST(BuildRunnerInvocations, GroupsByRunnerThenRootWithTheirPrograms) {
  RAVLET_POSIX_ONLY("POSIX program names; kestrove-windows-runners covers the Windows names");
  testing::TempDir dir;
  write_program(dir, "node_modules/.bin/vitest", "exit 0");
  write_program(dir, "web/b/node_modules/.bin/vitest", "exit 0");
  write_program(dir, ".venv/bin/pytest", "exit 0");
  write_program(dir, "venv/bin/pytest", "exit 0");
  write_program(dir, "node_modules/.bin/jest", "exit 0");
  const std::vector<DiscoveredTest> discovered = {
      {dir / "web/b/z.test.py", dir / "web/b", TestRunner::vitest},
      {dir / "tests/test_b.py", dir.path(), TestRunner::pytest},
      {dir / "web/a/x.test.py", dir / "web/a", TestRunner::vitest},
      {dir / "tests/test_a.py", dir.path(), TestRunner::pytest},
      {dir / "tests/test_a.py", dir / "app", TestRunner::jest},
      {dir / "tests/test_c.py", dir.path(), TestRunner::pytest},
  };
  const std::set<std::string, PathOrder> selected = {dir / "web/b/z.test.py", dir / "tests/test_b.py",
                                                     dir / "web/a/x.test.py", dir / "tests/test_a.py"};
  // Invocations come in the order pytest, vitest, jest, then by root, with tests sorted within a
  // group. pytest takes `.venv` over `venv`. `web/a` has no `node_modules` of its own and gets the
  // repository root's vitest, while `web/b` uses its own. vitest adds `run`, jest adds
  // `--runTestsByPath`, and pytest adds nothing.
  const std::vector<RunnerInvocation> expected = {
      {TestRunner::pytest, dir.path(), dir / ".venv/bin/pytest", {}, {dir / "tests/test_a.py", dir / "tests/test_b.py"}},
      {TestRunner::vitest, dir / "web/a", dir / "node_modules/.bin/vitest", {"run"}, {dir / "web/a/x.test.py"}},
      {TestRunner::vitest, dir / "web/b", dir / "web/b/node_modules/.bin/vitest", {"run"}, {dir / "web/b/z.test.py"}},
      {TestRunner::jest, dir / "app", dir / "node_modules/.bin/jest", {"--runTestsByPath"}, {dir / "tests/test_a.py"}},
  };
  EXPECT_EQ(build_runner_invocations(dir.path(), discovered, selected), expected);
}

TEST(RunnerProgramPath, BareNameWithoutProjectCopy) {
  RAVLET_POSIX_ONLY("POSIX program names; kestrove-windows-runners covers the Windows names");
  testing::TempDir dir;
  // A directory under the program's name is passed over, so the bare name comes back.
  std::filesystem::create_directories(dir / "node_modules/.bin/jest");  // a directory is no program
  EXPECT_EQ(runner_program_path(dir.path(), dir.path(), TestRunner::jest), "jest");
  write_program(dir, "venv/bin/pytest", "exit 0");
  // An executable in the root's `venv/bin` is found.
  EXPECT_EQ(runner_program_path(dir.path(), dir.path(), TestRunner::pytest), dir / "venv/bin/pytest");
}

// Projects installed on Windows carry ".cmd" launchers and "Scripts/*.exe" environments; a plan
// made from such a tree names them wherever it is made.
TEST(RunnerProgramPath, WindowsLayoutsInTheirOrder) {
  // The files are written on POSIX, and the expected paths use POSIX separators.
  RAVLET_POSIX_ONLY("it also expects the POSIX names after the Windows ones");
  struct Case {
    std::vector<std::string> files;
    TestRunner runner;
    std::string expected;  // relative to the repository root; bare name when empty
  };
  // The runner root `web` is searched before the repository root. `.venv` beats `venv` whether it
  // holds `Scripts` or `bin`. The repository root's `node_modules/.bin/pytest.cmd` beats
  // `web/venv`. Environments count only at the runner root and, as the last case shows, not for
  // vitest.
  const std::vector<Case> cases = {
      {{"web/node_modules/.bin/vitest.cmd", "node_modules/.bin/vitest.cmd"}, TestRunner::vitest,
       "web/node_modules/.bin/vitest.cmd"},
      {{"node_modules/.bin/jest.cmd"}, TestRunner::jest, "node_modules/.bin/jest.cmd"},
      {{"web/.venv/Scripts/pytest.exe", "web/venv/Scripts/pytest.exe"}, TestRunner::pytest,
       "web/.venv/Scripts/pytest.exe"},
      {{"web/venv/Scripts/pytest.exe", "node_modules/.bin/pytest.cmd"}, TestRunner::pytest,
       "node_modules/.bin/pytest.cmd"},
      {{"web/.venv/Scripts/pytest.exe", "web/venv/bin/pytest"}, TestRunner::pytest, "web/.venv/Scripts/pytest.exe"},
      {{"web/.venv/bin/pytest", "web/venv/Scripts/pytest.exe"}, TestRunner::pytest, "web/.venv/bin/pytest"},
      {{".venv/Scripts/pytest.exe"}, TestRunner::pytest, ""},  // only the runner root's environments count
      {{"web/.venv/Scripts/vitest.exe"}, TestRunner::vitest, ""},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    for (const std::string& file : c.files) write_program(dir, file, "exit 0");
    // An empty `expected` means the bare runner name from `runner_text`.
    const std::string expected = c.expected.empty() ? std::string(runner_text(c.runner)) : dir / c.expected;
    // `dir` is the repository root and `dir/web` the runner root.
    EXPECT_EQ(runner_program_path(dir.path(), dir / "web", c.runner), expected) << c.files.front();
  }
}

// Fixture whose fake runners log each start into one file in its temp folder.
class RunTestInvocationsTest : public ::testing::Test {
 protected:
  // Each fake runner appends its working directory and arguments to a log, then exits as told.
  RunnerInvocation fake(std::string_view name, int status) {
    // The log path is fixed into the script when it is written; each run appends "<working folder>
    // <arguments>".
    write_program(dir, name, "echo \"$(pwd) $*\" >> " + (dir / "log") + "\nexit " + std::to_string(status));
    // Every fake runs in `dir` with `run` then the two tests, so a log line reads root, `run`,
    // tests, then any extra arguments.
    return RunnerInvocation{TestRunner::pytest, dir.path(), dir / name, {"run"}, {dir / "t1.py", dir / "t2.py"}};
  }
  std::string log() const {
    std::ifstream in(dir / "log");
    // Reads the whole log; when no runner ran there is no file and the result is empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing::TempDir dir;
};

TEST_F(RunTestInvocationsTest, EveryRunnerRunsAndAnyFailureCounts) {
  RAVLET_POSIX_ONLY("its runners are shell scripts; kestrove-windows-runners runs a Windows one");
  SelectionReport report;
  // The first runner fails, yet the second still runs; the result is true because one failed.
  report.runners = {fake("first", 1), fake("second", 0)};
  Expected<bool> failed = run_test_invocations(report, {"--maxfail=1"});
  ASSERT_TRUE(failed) << failed.error().chain();
  EXPECT_TRUE(*failed);
  // Extra arguments come after the tests, and both runners log the same line.
  const std::string line = dir.path() + " run " + (dir / "t1.py") + " " + (dir / "t2.py") + " --maxfail=1\n";
  EXPECT_EQ(log(), line + line);

  report.runners = {fake("third", 0)};
  failed = run_test_invocations(report, {});
  ASSERT_TRUE(failed);
  // With every runner passing, the result is false.
  EXPECT_FALSE(*failed);
}

TEST_F(RunTestInvocationsTest, StartFailureStopsTheRun) {
  SelectionReport report;
  // The first program does not exist, so the run stops with an error.
  report.runners = {RunnerInvocation{TestRunner::jest, dir.path(), dir / "missing", {}, {}}, fake("second", 0)};
  Expected<bool> failed = run_test_invocations(report, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "starting jest at " + (dir / "missing") + " (install it in the project or select another runner)");
  // The second runner never started.
  EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace ravlet
