#pragma once
// Breaks writes on purpose: while one of these lives, any write that would make a file larger
// than it is fails with EFBIG. Tests run as root, where a read-only folder breaks nothing.

#include <csignal>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace ravlet::testing {

#ifdef _WIN32
// Windows has no limit on the size of the files a process writes, so tests that need one are
// POSIX only; this stands in so that they still compile.
class NoFileGrowth {
 public:
  ~NoFileGrowth() {}  // not trivial, so that a variable of it is no unused one
};
#else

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
#endif

}  // namespace ravlet::testing
