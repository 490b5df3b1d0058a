#include "platform/linked_paths.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"

namespace ravlet::platform {
namespace {

constexpr int kMaxLinksFollowed = 40;

enum class Entry { absent, link, other };

Entry entry_at(const std::string& path) {
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path_from_utf8(path), failure);
  if (failure || !std::filesystem::exists(status)) return Entry::absent;
  return std::filesystem::is_symlink(status) ? Entry::link : Entry::other;
}

}  // namespace

std::optional<std::string> first_link_below(const std::string& root, const std::string& path) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  if (!below) return std::nullopt;
  std::string current = root;
  for (std::string_view component : *below) {
    current = append_path(current, component);
    switch (entry_at(current)) {
      case Entry::link: return current;
      case Entry::absent: return std::nullopt;
      case Entry::other: break;
    }
  }
  return std::nullopt;
}

Expected<std::string> follow_final_links(const std::string& path) {
  std::string current = path;
  for (int followed = 0; entry_at(current) == Entry::link; ++followed) {
    if (followed == kMaxLinksFollowed) return Error::from_os(ELOOP);
    std::error_code failure;
    const std::filesystem::path target = std::filesystem::read_symlink(path_from_utf8(current), failure);
    if (failure) return Error::from_os(failure.value());
    // A relative target is read from the folder that holds the link.
    current = join_path(parent_path(current).value_or("."), path_to_utf8(target));
  }
  return current;
}

}  // namespace ravlet::platform
