/*
 * Reads stat metadata for a path and reduces it to existence, a modification time in whole
 * seconds, or an EntryStamp with nanosecond times, device, inode, size and a directory flag.
 */
#include "platform/path_status.h"

#include <sys/stat.h>

namespace ravlet::platform {

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::uint64_t> modified_unix_seconds(const std::string& path) {
  struct stat info {};
  // A negative seconds value is a time before 1970, which has no unsigned form.
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec);
}

std::optional<EntryStamp> entry_stamp(const std::string& path, bool follow_links) {
  struct stat info {};
  const int failed = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (failed != 0) return std::nullopt;
  constexpr std::int64_t kBillion = 1'000'000'000;
  EntryStamp stamp;
  // Seconds times a billion plus the nanoseconds; for example, 2 s and 500 ns gives 2000000500.
  stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * kBillion + info.st_mtim.tv_nsec;
  stamp.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * kBillion + info.st_ctim.tv_nsec;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.identity = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.directory = S_ISDIR(info.st_mode);
  return stamp;
}

}  // namespace ravlet::platform
