#pragma once
// Breaks writes on purpose: while one of these lives, any write that would make a file larger
// than it is fails with EFBIG. Tests run as root, where a read-only folder breaks nothing.

#include <csignal>

#include <sys/resource.h>

namespace ravlet::testing {

class NoFileGrowth {
 public:
  NoFileGrowth() {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_limit_);
    rlimit none = previous_limit_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &previous_limit_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  rlimit previous_limit_{};
  void (*previous_signal_)(int) = SIG_DFL;
};

}  // namespace ravlet::testing
