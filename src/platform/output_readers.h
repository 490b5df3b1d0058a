#pragma once
// The threads that drain a child's piped outputs, shared by the posix and windows ways of running
// a child. Not for use outside src/platform/.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"

namespace ravlet::platform::detail {

class OutputReaders {
 public:
  enum class Outcome { all_read, overflowed, timed_out };

  OutputReaders() = default;
  OutputReaders(const OutputReaders&) = delete;
  OutputReaders& operator=(const OutputReaders&) = delete;
  // The caller joins (after making the readers stop) before this goes.
  ~OutputReaders() = default;

  // Starts a thread running `drain`, which reads one output to its end and returns false when
  // it passed its limit. Fails when no thread can be started.
  Status start(std::function<bool()> drain, const std::string& program);

  // Waits until every output is read, one passed its limit, or the deadline (when given) passed.
  Outcome wait(std::optional<std::chrono::steady_clock::time_point> deadline);

  // Joins every reader; the caller has stopped them first (closed or cancelled their pipes).
  void join();

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  int running_ = 0;
  bool overflowed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ravlet::platform::detail
