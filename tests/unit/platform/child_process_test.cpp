// Children started through the platform layer, on every platform, with a child of our own
// (tests/helpers/test_child.cpp) instead of the system's tools.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace ravlet::platform {
namespace {

using std::chrono::milliseconds;

const std::vector<std::string> kHostileTestNames = {
    "plain", "", "two words", "say \"hi\"", "\"", "trailing\\", "a\\\"b", "100%", "%PATH%", "a&b",
    "x|y", "c^d", "<in>", "-k", "--name=x or y", "caf\xc3\xa9", "!bang!", "(paren)", "tab\there",
};

std::vector<std::string> recorded_words(const std::string& file) {
  std::vector<std::string> words;
  std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
  for (std::string line; std::getline(in, line);) words.push_back(nlohmann::json::parse(line).get<std::string>());
  return words;
}

ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = RAVLET_TEST_CHILD;
  spec.args = std::move(args);
  return spec;
}

TEST(ChildProcessTest, HostileWordsArriveIntact) {
  testing::TempDir dir;
  std::vector<std::string> args = {"record", dir / "words"};
  args.insert(args.end(), kHostileTestNames.begin(), kHostileTestNames.end());
  Expected<ProcessResult> result = run_process(child(args));
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(recorded_words(dir / "words"), kHostileTestNames);
}

// On POSIX through the process group, on Windows through a job object.
TEST(ChildProcessTest, TimeOutEndsTheChildAndWhatItStarted) {
  testing::TempDir dir;
  // Room enough for an instrumented child to start its own on a loaded machine.
  ProcessSpec spec = child({"spawn-sleeper", dir / "started", "7000"});
  spec.timeout = milliseconds(5000);
  Expected<ProcessResult> result = run_process(spec);
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_TRUE(result->timed_out);
  EXPECT_TRUE(std::filesystem::exists(dir / "started"));
  // The grandchild would write this file once its sleep were over.
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_FALSE(std::filesystem::exists(dir / "started.survived"));
}

// The child records its words to the file this variable names, where it has one.
TEST(ChildProcessTest, RemovedVariablesAreLeftOutOfTheChildsEnvironment) {
  testing::TempDir dir;
  testing::set_env("RAVLET_TEST_RECORD", dir / "inherited");
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "inherited");
    ProcessSpec spec = child({"record", dir / "own", "x"});
    if (removed) spec.env_removals = {"RAVLET_TEST_RECORD"};
    Expected<ProcessResult> result = run_process(spec);
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(std::filesystem::exists(dir / "own"), removed);
  }
  testing::unset_env("RAVLET_TEST_RECORD");
  EXPECT_TRUE(std::filesystem::exists(dir / "inherited"));
}

// The input is larger than any pipe holds, and the child answers as it reads: neither side may
// wait on the other. A child that stops reading early leaves the rest unwritten, and the run ends;
// so does one that never reads, at its time limit.
TEST(ChildProcessTest, PipedInputReachesTheChildWhateverItReads) {
  std::string input;
  for (int i = 0; input.size() < (std::size_t{3} << 20); ++i) input += "line " + std::to_string(i) + std::string("\r\n\0", 3);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
    bool timed_out = false;
  };
  const std::vector<Case> cases = {
      {"read to its end", {"echo-input"}, input},
      {"stops after 100 bytes", {"echo-input", "100"}, input.substr(0, 100)},
      {"reads nothing", {"sleep", "0"}, ""},
      {"never reads, and outlives its time", {"sleep", "30000"}, "", true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ProcessSpec spec = child(each.args);
    spec.stdin_mode = ChildStream::piped;
    spec.input = input;
    spec.timeout = milliseconds(each.timed_out ? 2000 : 60000);
    Expected<ProcessResult> result = run_process(spec);
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(result->timed_out, each.timed_out);
    EXPECT_EQ(result->succeeded(), !each.timed_out);
    EXPECT_EQ(result->stdout_bytes.size(), each.expected.size());
    EXPECT_TRUE(result->stdout_bytes == each.expected);
  }
}

TEST(ChildProcessTest, MissingProgramIsNotFound) {
  ProcessSpec spec;
  spec.program = "ravlet-no-such-program";
  Expected<ProcessResult> result = run_process(spec);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_not_found()) << result.error().chain();
}

#ifdef _WIN32
// A batch file is run by cmd.exe, which reads its command line with rules of its own; the words
// must still reach the program it starts unchanged, or be refused before anything runs.
TEST(ChildProcessTest, BatchLauncherPassesHostileWordsOrRefusesThem) {
  testing::TempDir dir;
  std::ofstream(dir / "runner.cmd", std::ios::binary)
      << "@\"" << RAVLET_TEST_CHILD << "\" record \"" << (dir / "words") << "\" %*\r\n";
  ProcessSpec spec;
  spec.program = dir / "runner.cmd";
  spec.args = kHostileTestNames;
  std::erase_if(spec.args, [](const std::string& word) { return word.find('%') != std::string::npos; });
  Expected<ProcessResult> result = run_process(spec);
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->exit_code, 0) << result->stderr_bytes;
  EXPECT_EQ(recorded_words(dir / "words"), spec.args);

  for (const char* refused : {"two\nlines", "100%"}) {
    spec.args = {"fine", refused};
    result = run_process(spec);
    ASSERT_FALSE(result) << refused;
    EXPECT_TRUE(result.error().message().starts_with("cannot pass ")) << result.error().chain();
  }
}

// A repository being scanned is the current folder; a git.exe planted there must never run.
TEST(ChildProcessTest, BareNamesComeFromPathNeverFromTheCurrentFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(std::filesystem::path(dir / "bin"));
  std::filesystem::copy_file(RAVLET_TEST_CHILD, dir / "ravlet-probe.exe");
  std::filesystem::copy_file(RAVLET_TEST_CHILD, dir / "bin/ravlet-probe.exe");
  const std::filesystem::path saved_folder = std::filesystem::current_path();
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::filesystem::current_path(dir.path());
  ProcessSpec spec;
  spec.program = "ravlet-probe";
  spec.args = {"record", dir / "words", "x"};
  testing::set_env("PATH", dir / "nothing-here");
  Expected<ProcessResult> from_current_folder = run_process(spec);
  testing::set_env("PATH", ".;" + (dir / "bin"));
  Expected<ProcessResult> from_path = run_process(spec);
  testing::set_env("PATH", saved_path);
  std::filesystem::current_path(saved_folder);
  ASSERT_FALSE(from_current_folder);
  EXPECT_TRUE(from_current_folder.error().is_not_found());
  ASSERT_TRUE(from_path) << from_path.error().chain();
  EXPECT_EQ(recorded_words(dir / "words"), std::vector<std::string>{"x"});
}
#endif

}  // namespace
}  // namespace ravlet::platform
