/*
 * Caches file-system answers per path for the threads of a scan. Each question first adds its path
 * to two relaxed atomic totals, then looks in a map under one mutex, and asks the platform only on
 * a miss. Climb results are stored under the climb's number byte followed by the folder.
 */
#include "profiles/path_probes.h"

#include "platform/path_status.h"
#include "profiles/language_profile.h"

namespace ravlet {

void PathProbes::count(std::string_view path) {
  questions_.fetch_add(1, std::memory_order_relaxed);
  path_bytes_.fetch_add(path.size(), std::memory_order_relaxed);
}

bool PathProbes::exists(const std::string& path) {
  count(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto known = exists_.find(path); known != exists_.end()) return known->second;
  }
  // Asked outside the lock; two threads asking at once get the same answer.
  const bool found = platform::path_exists(path);
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace keeps whichever answer was stored first, so a thread that lost the race returns the
  // other thread's answer; both may have asked the platform.
  return exists_.emplace(path, found).first->second;
}

platform::PathKind PathProbes::kind(const std::string& path) {
  count(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto known = kinds_.find(path); known != kinds_.end()) return known->second;
  }
  const platform::PathKind found = platform::path_kind(path);
  std::lock_guard<std::mutex> lock(mutex_);
  return kinds_.emplace(path, found).first->second;
}

namespace {

std::string climb_key(PathProbes::Climb climb, std::string_view folder) {
  // One byte holds the climb's number, since Climb is eight bits, so the keys of two climbs never
  // collide.
  std::string key(1, static_cast<char>(climb));
  key += folder;
  return key;
}

}  // namespace

std::optional<std::size_t> PathProbes::climbed(Climb climb, std::string_view folder) {
  count(folder);
  const std::string key = climb_key(climb, folder);
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto known = climbs_.find(key); known != climbs_.end()) return known->second;
  return std::nullopt;
}

void PathProbes::remember_climb(Climb climb, std::string_view folder, std::size_t found) {
  count(folder);
  std::string key = climb_key(climb, folder);
  std::lock_guard<std::mutex> lock(mutex_);
  climbs_.try_emplace(std::move(key), found);
}

PathProbeWork PathProbes::work() const {
  // The two totals are read separately, so while other threads are counting they may not match at
  // any one moment.
  return PathProbeWork{questions_.load(std::memory_order_relaxed), path_bytes_.load(std::memory_order_relaxed)};
}

std::string ModuleSemantics::source_roots(std::string_view file) const {
  // These probes live for this call only, so nothing is cached across calls.
  PathProbes probes;
  return source_roots(file, probes);
}

}  // namespace ravlet
