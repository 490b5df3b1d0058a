#include "profiles/path_probes.h"

#include "platform/path_status.h"
#include "profiles/language_profile.h"

namespace ravlet {

bool PathProbes::exists(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto known = exists_.find(path); known != exists_.end()) return known->second;
  }
  // Asked outside the lock; two threads asking at once get the same answer.
  const bool found = platform::path_exists(path);
  std::lock_guard<std::mutex> lock(mutex_);
  return exists_.emplace(path, found).first->second;
}

platform::PathKind PathProbes::kind(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto known = kinds_.find(path); known != kinds_.end()) return known->second;
  }
  const platform::PathKind found = platform::path_kind(path);
  std::lock_guard<std::mutex> lock(mutex_);
  return kinds_.emplace(path, found).first->second;
}

std::string ModuleSemantics::source_roots(std::string_view file) const {
  PathProbes probes;
  return source_roots(file, probes);
}

}  // namespace ravlet
