#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/os_error.h"

namespace ravlet::platform {

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

Expected<std::string> canonical_path(std::string_view path) {
  std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return os_error(errno);
  return std::string(resolved.get());
}

}  // namespace ravlet::platform
