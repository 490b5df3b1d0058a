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

// The working folder is always the folder a link leads to, so a root typed through a link must
// be too, or "." inside a checkout and its path through a link would name modules apart.
Expected<std::string> stored_path(std::string_view path) { return canonical_path(path); }

}  // namespace ravlet::platform
