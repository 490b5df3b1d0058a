#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "util/path_components.h"

namespace ravlet::platform {

bool is_absolute_path(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':' && is_path_separator(path[2])) return true;
  return path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1]);
#else
  return !path.empty() && path.front() == '/';
#endif
}

std::string join_path(std::string_view base, std::string_view relative) {
  if (is_absolute_path(relative)) return std::string(relative);
  return append_path(base, relative);
}

Expected<std::string> canonical_path(std::string_view path) {
  std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return Error::from_os(errno);
  return std::string(resolved.get());
}

}  // namespace ravlet::platform
