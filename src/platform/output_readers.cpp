/*
 * Starts one thread per piped output and lets the caller wait on them. `start` counts each reader
 * before its thread exists, and each thread lowers the count and records an overflow under the
 * mutex. `wait` wakes once the count is zero or any drain overflowed. Call `join` only after the
 * drains have been made to stop.
 */
#include "platform/output_readers.h"

#include <system_error>

namespace ravlet::platform::detail {

Status OutputReaders::start(std::function<bool()> drain, const std::string& program) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread exists, so a `wait` right after cannot see zero before this reader
    // has run.
    ++running_;
  }
  try {
    threads_.emplace_back([this, drain = std::move(drain)] {
      bool complete = drain();
      std::lock_guard lock(mutex_);
      --running_;
      if (!complete) overflowed_ = true;
      finished_.notify_all();
    });
  } catch (const std::system_error& failure) {
    std::lock_guard lock(mutex_);
    // Undoes the count taken above; otherwise `wait` would block on a reader that never started.
    --running_;
    return Error(failure.what()).context("starting a thread to read the output of " + program);
  }
  return {};
}

OutputReaders::Outcome OutputReaders::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto all_read = [&] { return running_ == 0 || overflowed_; };
  if (deadline) {
    if (!finished_.wait_until(lock, *deadline, all_read)) return Outcome::timed_out;
  } else {
    finished_.wait(lock, all_read);
  }
  return overflowed_ ? Outcome::overflowed : Outcome::all_read;
}

void OutputReaders::join() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace ravlet::platform::detail
