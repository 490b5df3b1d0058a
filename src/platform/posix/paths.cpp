#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/os_error.h"
#include "util/path_components.h"

namespace ravlet::platform {

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

Expected<std::string> canonical_path(std::string_view path) {
  std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return os_error(errno);
  return std::string(resolved.get());
}

Expected<std::string> stored_path(std::string_view path) {
  const std::vector<std::string_view> components = path_components(path);
  // ".." climbs from wherever a link before it leads, which only the system knows: the part up to
  // the last ".." is resolved by it, and the names after it are kept as typed, links included.
  const auto last_up = std::find(components.rbegin(), components.rend(), std::string_view(".."));
  std::size_t typed_from = static_cast<std::size_t>(components.rend() - last_up);
  std::string stored;
  if (typed_from > 0) {
    Expected<std::string> resolved = canonical_path(join_path_components(std::span(components).first(typed_from)));
    if (!resolved) return std::move(resolved).error();
    stored = std::move(*resolved);
  } else if (is_absolute_path(path)) {
    stored = "/";
    typed_from = 1;
  } else {
    Expected<std::string> here = canonical_path(".");
    if (!here) return std::move(here).error();
    stored = std::move(*here);
  }
  for (std::size_t index = typed_from; index < components.size(); ++index) {
    if (components[index] != ".") stored = append_path(stored, components[index]);
  }
  return stored;
}

}  // namespace ravlet::platform
