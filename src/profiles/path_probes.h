#pragma once
// What the file system holds at paths that many searches of one scan ask about: each path is
// asked once, whichever search asks first. The source-root searches of a tree's directories all
// climb through the same ancestors, asking the same few questions at every level.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/path_kind.h"

namespace ravlet {

// The questions asked of the probes and the bytes of the paths they named: a search's cost, which
// on a deep tree grows with the paths' lengths as much as with their number.
struct PathProbeWork {
  std::uint64_t questions = 0;
  std::uint64_t path_bytes = 0;

  friend PathProbeWork operator-(const PathProbeWork& after, const PathProbeWork& before) {
    return {after.questions - before.questions, after.path_bytes - before.path_bytes};
  }
};

// Shared by the threads of one scan, or by the scans of one call; never kept beyond it, since the
// tree may change between them.
class PathProbes {
 public:
  // A search that climbs from a folder towards the root. One set of probes serves every profile's
  // searches, so no two climbs of any profiles share a number.
  using Climb = std::uint8_t;
  static constexpr std::size_t kNothingFound = static_cast<std::size_t>(-1);

  // platform::path_exists, asked once per path.
  bool exists(const std::string& path);
  // platform::path_kind, asked once per path.
  platform::PathKind kind(const std::string& path);

  // Where a climb from `folder` ended, as the length of the folder's spelling that names it (the
  // climb ends at `folder` or above), or kNothingFound; none when no climb passed `folder` yet.
  // The climbs from a deep tree's folders pass through the same ancestors: remembering what each
  // found lets the next one stop where an earlier one passed, instead of paying for every level
  // above it with paths as long as the depth.
  std::optional<std::size_t> climbed(Climb climb, std::string_view folder);
  void remember_climb(Climb climb, std::string_view folder, std::size_t found);

  // Every question so far, answered from what was known or not.
  PathProbeWork work() const;

 private:
  void count(std::string_view path);

  std::mutex mutex_;
  std::unordered_map<std::string, bool> exists_;
  std::unordered_map<std::string, platform::PathKind> kinds_;
  std::unordered_map<std::string, std::size_t> climbs_;  // keyed by the climb, then the folder
  std::atomic<std::uint64_t> questions_{0};
  std::atomic<std::uint64_t> path_bytes_{0};
};

}  // namespace ravlet
