#pragma once
// What the file system holds at paths that many searches of one scan ask about: each path is
// asked once, whichever search asks first. The source-root searches of a tree's directories all
// climb through the same ancestors, asking the same few questions at every level.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/path_kind.h"

namespace ravlet {

// Shared by the threads of one scan, or by the scans of one call; never kept beyond it, since the
// tree may change between them.
class PathProbes {
 public:
  // platform::path_exists, asked once per path.
  bool exists(const std::string& path);
  // platform::path_kind, asked once per path.
  platform::PathKind kind(const std::string& path);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, bool> exists_;
  std::unordered_map<std::string, platform::PathKind> kinds_;
};

}  // namespace ravlet
