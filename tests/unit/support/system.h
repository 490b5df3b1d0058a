#pragma once
// What tests need of the operating system beyond the code under test: environment changes, and
// marking a test that can only hold on one platform.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ravlet::testing {

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// A named pipe at `path`; Windows has none in its file system, so tests that need one are
// POSIX only.
inline bool make_fifo(const std::string& path) {
#ifdef _WIN32
  ADD_FAILURE() << "no named pipes in the Windows file system: " << path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

}  // namespace ravlet::testing

// Ends a test that cannot exist on Windows (or under wine, which stands in for it here) and says
// why; the reason shows in the test log.
#ifdef _WIN32
#define RAVLET_POSIX_ONLY(reason) GTEST_SKIP() << "POSIX only: " << (reason)
#else
#define RAVLET_POSIX_ONLY(reason) static_cast<void>(0)
#endif
