/*
 * Walks paths entry by entry, asking `detail::link_entry_at` what each is: one function finds the
 * first symbolic link below a root, the other follows a chain of links at a path's end, reading
 * each target with `detail::read_link`.
 */
#include "platform/linked_paths.h"

#include "platform/paths.h"
#include "platform/system_parts.h"
#include "util/path_components.h"

namespace ravlet::platform {
namespace {

constexpr int kMaxLinksFollowed = 40;

}  // namespace

std::optional<std::string> first_link_below(const std::string& root, const std::string& path) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  // A path that does not lie below `root` gets no components back, and the search then reports no
  // link.
  if (!below) return std::nullopt;
  std::string current = root;
  for (std::string_view component : *below) {
    current = append_path(current, component);
    switch (detail::link_entry_at(current)) {
      case detail::LinkEntry::link: return current;
      case detail::LinkEntry::absent: return std::nullopt;
      case detail::LinkEntry::other: break;
    }
  }
  return std::nullopt;
}

Expected<std::string> follow_final_links(const std::string& path) {
  std::string current = path;
  for (int followed = 0; detail::link_entry_at(current) == detail::LinkEntry::link; ++followed) {
    // The count is checked before each read, so 40 links are followed; if the 40th link's target
    // is still a link, the call fails.
    if (followed == kMaxLinksFollowed) return Error::format("{}: more than {} links in a row", path, kMaxLinksFollowed);
    Expected<std::string> target = detail::read_link(current);
    if (!target) return std::move(target).error();
    // A relative target is read from the folder that holds the link.
    current = join_path(parent_path(current).value_or("."), *target);
  }
  return current;
}

}  // namespace ravlet::platform
