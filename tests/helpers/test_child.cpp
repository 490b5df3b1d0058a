// A child process for the tests of starting, stopping and locking across processes, built for
// the same platform as the tests:
//   test_child record FILE WORDS...     appends each word to FILE, one JSON string a line
//   test_child hold-lock LOCK READY MS  takes the store lock LOCK, writes READY, holds it MS ms
//   test_child sleep MS [FILE]          sleeps, then writes FILE when given
//   test_child spawn-sleeper FILE MS    starts `test_child sleep MS FILE.survived` as its own
//                                       child, writes FILE once it runs, and sleeps MS ms itself
//   test_child echo-input [BYTES]       writes back what it reads on standard input as it reads
//                                       it, to its end or until BYTES bytes came
// With RAVLET_TEST_RECORD set it records every word it was given to that file instead, whatever
// they are: it then stands in for a test runner.
// Exit status 0, or 2 on a usage error.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/process_args.h"
#include "platform/process_info.h"
#include "platform/store_files.h"

namespace {

using ravlet::platform::process_arguments;

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int record(const std::vector<std::string>& words) {
  std::ofstream out(words[2], std::ios::binary | std::ios::app);
  for (std::size_t i = 3; i < words.size(); ++i) out << nlohmann::json(words[i]).dump() << "\n";
  return out ? 0 : 1;
}

int hold_lock(const std::vector<std::string>& words) {
  auto lock = ravlet::platform::StoreLockFile::open(words[2]);
  if (!lock) return 1;
  auto taken = lock->try_lock();
  if (!taken || *taken != ravlet::platform::StoreLockFile::Attempt::taken) return 1;
  std::ofstream(words[3], std::ios::binary) << "locked\n";
  sleep_ms(std::stol(words[4]));
  return 0;
}

int spawn_sleeper(const std::vector<std::string>& words) {
  auto self = ravlet::platform::current_executable_path();
  if (!self) return 1;
  std::thread grandchild([&] {
    ravlet::platform::ProcessSpec spec;
    spec.program = *self;
    spec.args = {"sleep", words[3], words[2] + ".survived"};
    // In our own group, so that killing our group reaches the grandchild too.
    spec.own_process_group = false;
    (void)ravlet::platform::run_process(spec);
  });
  grandchild.detach();
  sleep_ms(200);
  std::ofstream(words[2], std::ios::binary) << "running\n";
  sleep_ms(std::stol(words[3]));
  return 0;
}

int echo_input(const std::vector<std::string>& words) {
  std::size_t left = words.size() == 3 ? std::stoul(words[2]) : std::string::npos;
  char buffer[4096];
  while (left > 0) {
    auto got = ravlet::platform::read_stdin_some(buffer, std::min(sizeof buffer, left));
    if (!got) return 1;
    if (*got == 0) break;
    if (!ravlet::platform::write_stdout(std::string_view(buffer, *got))) return 1;
    if (left != std::string::npos) left -= *got;
  }
  return 0;
}

}  // namespace

int main() {
  const std::vector<std::string> words = process_arguments();
  if (const char* file = std::getenv("RAVLET_TEST_RECORD"); file != nullptr && *file != '\0') {
    std::vector<std::string> recorded = {words[0], "record", file};
    recorded.insert(recorded.end(), words.begin() + 1, words.end());
    return record(recorded);
  }
  const std::string mode = words.size() > 1 ? words[1] : "";
  if (mode == "record" && words.size() >= 3) return record(words);
  if (mode == "hold-lock" && words.size() == 5) return hold_lock(words);
  if (mode == "sleep" && (words.size() == 3 || words.size() == 4)) {
    sleep_ms(std::stol(words[2]));
    if (words.size() == 4) std::ofstream(words[3], std::ios::binary) << "woke\n";
    return 0;
  }
  if (mode == "spawn-sleeper" && words.size() == 4) return spawn_sleeper(words);
  if (mode == "echo-input" && (words.size() == 2 || words.size() == 3)) {
    ravlet::platform::prepare_standard_streams();
    return echo_input(words);
  }
  return 2;
}
