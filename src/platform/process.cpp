#include "platform/process.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/input_limit.h"
#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

using Clock = detail::StartedChild::Clock;

// The threads that drain a child's piped outputs and feed its piped input.
class OutputReaders {
 public:
  enum class Outcome { all_read, overflowed, out_of_memory, timed_out };

  OutputReaders() = default;
  OutputReaders(const OutputReaders&) = delete;
  OutputReaders& operator=(const OutputReaders&) = delete;
  // The caller joins (after making the readers stop) before this goes.
  ~OutputReaders() = default;

  // Starts a thread running `drain`, which reads one output to its end and returns false when
  // it passed its limit. Fails when no thread can be started.
  Status start(std::function<bool()> drain, const std::string& program) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    try {
      threads_.emplace_back([this, drain = std::move(drain)] {
        bool complete = false;
        bool short_of_memory = false;
        try {
          complete = drain();
        } catch (const std::bad_alloc&) {
          short_of_memory = true;
        }
        std::lock_guard lock(mutex_);
        --running_;
        if (!complete) overflowed_ = true;
        short_of_memory_ = short_of_memory_ || short_of_memory;
        finished_.notify_all();
      });
    } catch (const std::system_error& failure) {
      std::lock_guard lock(mutex_);
      --running_;
      return Error(failure.what()).context("starting a thread to read the output of " + program);
    }
    return {};
  }

  // Waits until every output is read, one passed its limit, or the deadline (when given) passed.
  Outcome wait(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    auto all_read = [&] { return running_ == 0 || overflowed_; };
    if (deadline) {
      if (!finished_.wait_until(lock, *deadline, all_read)) return Outcome::timed_out;
    } else {
      finished_.wait(lock, all_read);
    }
    if (short_of_memory_) return Outcome::out_of_memory;
    return overflowed_ ? Outcome::overflowed : Outcome::all_read;
  }

  // Joins every reader; the caller has stopped them first.
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  int running_ = 0;
  bool overflowed_ = false;
  bool short_of_memory_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

Expected<ProcessResult> run_process(const ProcessSpec& spec) {
  Expected<detail::StartedChild> started = detail::StartedChild::start(spec);
  if (!started) return std::move(started).error();
  detail::StartedChild& child = *started;
  std::optional<Clock::time_point> deadline;
  if (spec.timeout) deadline = Clock::now() + *spec.timeout;

  ProcessResult result;
  OutputReaders readers;
  auto stop_readers = [&] {
    child.stop_reading();
    readers.join();
  };
  for (auto [output, out] : {std::pair{detail::ChildOutput::stdout_stream, &result.stdout_bytes},
                             std::pair{detail::ChildOutput::stderr_stream, &result.stderr_bytes}}) {
    if (!child.pipes(output)) continue;
    Status reading = readers.start(
        [&child, output, out, limit = spec.output_limit] { return child.drain(output, *out, limit); }, spec.program);
    if (!reading) {
      child.kill();
      stop_readers();
      return std::move(reading).error();
    }
  }

  if (child.feeds_input()) {
    Status feeding = readers.start([&child, &spec] { child.feed(spec.input); return true; }, spec.program);
    if (!feeding) {
      child.kill();
      stop_readers();
      return std::move(feeding).error();
    }
  }

  // The readers end when the child closes its output, which is usually when it exits.
  const OutputReaders::Outcome read = readers.wait(deadline);
  if (read == OutputReaders::Outcome::overflowed || read == OutputReaders::Outcome::out_of_memory) {
    child.kill();
    stop_readers();
    Error failure = read == OutputReaders::Outcome::overflowed ? input_too_large(spec.output_limit)
                                                               : Error(std::string(kOutOfMemory));
    return std::move(failure).context("reading the output of " + spec.program);
  }
  bool timed_out = read == OutputReaders::Outcome::timed_out;
  if (!timed_out) {
    Expected<bool> exited = child.wait_for_exit(deadline);
    if (!exited) {
      child.kill();
      stop_readers();
      return std::move(exited).error();
    }
    timed_out = !*exited;
  }
  if (timed_out) child.kill();
  stop_readers();

  result.timed_out = timed_out;
  child.record_end(result);
  return result;
}

}  // namespace ravlet::platform
