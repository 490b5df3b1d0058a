#pragma once
// The time Git may take for one command or tool call. The call asks Git several things (its
// branch, its changed lines, the configuration, the untracked files), some side by side and
// some far apart; a Git that never answers must cost the call one time limit, not one for each
// of them, or the gate outlasts the hook that waits for it.

#include <chrono>
#include <cstddef>
#include <mutex>

namespace ravlet {

inline constexpr std::chrono::milliseconds kGitTimeLimit{30'000};

// Counts only the time during which at least one run of Git is under way: the call's own work
// between runs (a long scan before the branch is asked, say) takes nothing from it. Shared by
// every thread of the call.
class GitTimeBudget {
 public:
  explicit GitTimeBudget(std::chrono::milliseconds limit = kGitTimeLimit);
  GitTimeBudget(const GitTimeBudget&) = delete;
  GitTimeBudget& operator=(const GitTimeBudget&) = delete;

  // One run under way, from its start until it is destroyed.
  class Run {
   public:
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // What this run may take: the time still left to the call when it started, which it then
    // spends at the clock's own pace. Zero when nothing was left.
    std::chrono::milliseconds left() const { return left_; }

   private:
    friend class GitTimeBudget;
    Run(GitTimeBudget& budget, std::chrono::milliseconds left) : budget_(budget), left_(left) {}
    GitTimeBudget& budget_;
    std::chrono::milliseconds left_;
  };

  Run start_run();
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  using Clock = std::chrono::steady_clock;
  void end_run();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  Clock::duration spent_{};  // by the stretches of running that have ended
  std::size_t running_ = 0;
  Clock::time_point running_since_{};
};

}  // namespace ravlet
