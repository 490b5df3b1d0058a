#pragma once
// Work that mostly waits (a child process, say) started on a thread of its own, so that the
// caller's own work covers the wait.

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace ravlet {

// Runs `work` on a new thread; when no thread can be had, on the first `get()` instead. The
// future's destructor waits for work already running.
template <typename Work>
std::future<std::invoke_result_t<Work&>> start_in_background(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace ravlet
