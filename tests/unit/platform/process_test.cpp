// POSIX only: these tests drive sh, cat and /proc. child_process_test.cpp has the counterparts
// that hold on Windows too.
#ifndef _WIN32
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace ravlet::platform {
namespace {

using std::chrono::milliseconds;

ProcessSpec command(std::string program, std::vector<std::string> args = {}) {
  ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  return spec;
}

ProcessSpec shell(std::string script) { return command("sh", {"-c", std::move(script)}); }

ProcessResult run_ok(const ProcessSpec& spec) {
  Expected<ProcessResult> result = run_process(spec);
  if (!result) {
    ADD_FAILURE() << result.error().chain();
    return {};
  }
  return std::move(result).value();
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// True once the process has ended (gone, or a zombie waiting for its parent). Polls for a
// while, since a killed process takes a moment to die.
bool process_ends(int pid) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // pid (comm) state ...; comm may hold spaces, so read after its ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    if (fields >> state && state == 'Z') return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

bool has_unreaped_children() {
  int status = 0;
  return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

TEST(RunProcessTest, SeparatesTheStreamsAndReportsTheExit) {
  ProcessResult result = run_ok(shell("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(result.stdout_bytes, "out");
  EXPECT_EQ(result.stderr_bytes, "err");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(result.signal.has_value());
  EXPECT_FALSE(result.timed_out);
}

TEST(RunProcessTest, ArgumentsReachTheChildVerbatim) {
  ProcessResult result =
      run_ok(command("printf", {"%s|", "a b", "$HOME", "*", "; echo no", "-x", ""}));
  EXPECT_EQ(result.stdout_bytes, "a b|$HOME|*|; echo no|-x||");
}

// A child that fills the pipe of standard error before it writes anything to standard
// output blocks for ever unless both are drained at once.
TEST(RunProcessTest, DrainsBothStreamsWhateverTheOrderOfWrites) {
  ProcessResult result = run_ok(shell("head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero"));
  EXPECT_EQ(result.stderr_bytes.size(), 300000u);
  EXPECT_EQ(result.stdout_bytes.size(), 200000u);
  EXPECT_EQ(result.exit_code, 0);
}

TEST(RunProcessTest, StandardInputIsEmptyUnlessInherited) {
  ProcessResult result = run_ok(command("cat"));
  EXPECT_EQ(result.stdout_bytes, "");
  EXPECT_TRUE(result.succeeded());
}

TEST(RunProcessTest, RunsInTheWorkingDirectoryWithTheAddedEnvironment) {
  testing::TempDir dir;
  ProcessSpec spec = shell("pwd; printf '%s|%s' \"$RAVLET_PROCESS_TEST\" \"$HOME\"");
  spec.working_directory = dir.path();
  spec.env_additions = {{"RAVLET_PROCESS_TEST", "added"}, {"HOME", "/replaced"}};
  EXPECT_EQ(run_ok(spec).stdout_bytes, dir.path() + "\nadded|/replaced");
}

// We ignore SIGPIPE for our own writes; a child that inherited that would not stop when
// its reader goes away.
TEST(RunProcessTest, TheChildDoesNotInheritOurIgnoredBrokenPipe) {
  prepare_standard_streams();
  ProcessResult result = run_ok(command("sed", {"-n", "s/^SigIgn:\t//p", "/proc/self/status"}));
  std::uint64_t ignored = std::stoull(result.stdout_bytes, nullptr, 16);
  EXPECT_EQ(ignored & (std::uint64_t{1} << (SIGPIPE - 1)), 0u) << result.stdout_bytes;
}

TEST(RunProcessTest, ReportsTheSignalThatEndedTheChild) {
  ProcessResult result = run_ok(shell("kill -TERM $$"));
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_FALSE(result.exit_code.has_value());
  EXPECT_FALSE(result.succeeded());
}

TEST(RunProcessTest, StartFailuresAreTheSystemError) {
  testing::TempDir dir;
  ProcessSpec in_missing_directory = command("true");
  in_missing_directory.working_directory = dir / "gone";
  struct Case {
    const char* name;
    ProcessSpec spec;
  } cases[] = {
      {"missing program", command("ravlet-no-such-program")},
      {"missing directory", in_missing_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expected<ProcessResult> result = run_process(c.spec);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_not_found());
    EXPECT_EQ(result.error().chain(), "No such file or directory (os error 2)");
  }
}

TEST(RunProcessTest, TimeOutKillsAndReapsTheChild) {
  std::size_t descriptors_before = open_descriptor_count();
  ProcessSpec spec = shell("printf started; exec sleep 30");
  // Generous, so that a loaded machine still runs the printf before the limit.
  spec.timeout = milliseconds(2000);
  ProcessResult result = run_ok(spec);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.stdout_bytes, "started");
  EXPECT_FALSE(has_unreaped_children());
  EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// A grandchild that keeps the output pipe open must neither hang the run nor survive it,
// whether its parent waits for it or not.
TEST(RunProcessTest, TimeOutEndsAGrandchildHoldingTheOutput) {
  testing::TempDir dir;
  std::size_t descriptors_before = open_descriptor_count();
  for (const char* parent_end : {"wait", "exit 0"}) {
    SCOPED_TRACE(parent_end);
    ProcessSpec spec = shell("sleep 30 & echo $! >" + (dir / "grandchild") + "; " + parent_end);
    spec.timeout = milliseconds(2000);
    ProcessResult result = run_ok(spec);
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(has_unreaped_children());
    int grandchild = 0;
    std::ifstream(dir / "grandchild") >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_ends(grandchild));
  }
  EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// An endless writer is stopped at the output limit, not when memory or the time limit runs out.
TEST(RunProcessTest, EndlessOutputFailsAtTheLimit) {
  ProcessSpec endless = command("cat", {"/dev/zero"});
  endless.output_limit = 1'000'000;
  Expected<ProcessResult> result = run_process(endless);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), "reading the output of cat: input exceeds the limit of 1000000 bytes");

  ProcessSpec exact = shell("head -c 1000 /dev/zero");
  exact.output_limit = 1000;
  EXPECT_EQ(run_ok(exact).stdout_bytes.size(), 1000u);
}

TEST(RunProcessTest, WithoutATimeLimitWaitsForTheEnd) {
  ProcessResult result = run_ok(shell("sleep 0.2; printf done"));
  EXPECT_EQ(result.stdout_bytes, "done");
  EXPECT_FALSE(result.timed_out);
}

}  // namespace
}  // namespace ravlet::platform
#endif  // _WIN32
