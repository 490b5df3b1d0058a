#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ravlet::platform {

// True when the file system gives metadata for `path`, whatever kind of entry it is
// (links are followed). Any failure to get metadata counts as absent.
bool path_exists(const std::string& path);

// The last modification time in whole UNIX seconds, links followed; nothing when the metadata
// cannot be read or the time lies before 1970.
std::optional<std::uint64_t> modified_unix_seconds(const std::string& path);

// What changes whenever an entry is written, renamed over or (for a directory) gains or loses an
// entry: its times to the nanosecond, its identity and size. Two equal stamps of one path mean
// it was left alone in between, unless both writes fell within one tick of the file system's
// clock (see `unix_nanoseconds` in clock.h).
struct EntryStamp {
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the inode change time; the metadata change time on Windows
  std::uint64_t device = 0;
  std::uint64_t identity = 0;  // the inode number; the file index on Windows
  std::uint64_t size = 0;
  bool directory = false;

  bool operator==(const EntryStamp&) const = default;
};

// Nothing when the metadata cannot be read (the entry is absent, or out of reach).
std::optional<EntryStamp> entry_stamp(const std::string& path, bool follow_links);

}  // namespace ravlet::platform
