/*
 * Charges one time limit only while some Git run is under way; overlapping runs count once, since
 * spent_ grows only when the last of them ends.
 */
#include "diff/git_time_budget.h"

#include <algorithm>

namespace ravlet {

GitTimeBudget::GitTimeBudget(std::chrono::milliseconds limit) : limit_(limit) {}

GitTimeBudget::Run GitTimeBudget::start_run() {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  Clock::duration spent = spent_;
  if (running_ == 0) {
    running_since_ = now;
  } else {
    spent += now - running_since_;
  }
  ++running_;
  // With a 30000 ms limit and 29999.6 ms spent, floor gives 0 ms, so a run is never promised more
  // than is left.
  const auto left = std::chrono::floor<std::chrono::milliseconds>(limit_ - spent);
  return Run(*this, std::max(left, std::chrono::milliseconds::zero()));
}

void GitTimeBudget::end_run() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) spent_ += Clock::now() - running_since_;
}

GitTimeBudget::Run::~Run() { budget_.end_run(); }

}  // namespace ravlet
