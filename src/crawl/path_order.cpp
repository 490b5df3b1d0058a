/*
 * Compares two "/"-separated paths one component at a time. ComponentCursor splits each path
 * lazily over its own bytes, and compare_bytes orders a single pair of components. Paths that
 * differ only in repeated or trailing "/" or inner "." components compare equal.
 */
#include "crawl/path_order.h"

#include <algorithm>
#include <cstring>

namespace ravlet {
namespace {

// Yields the components of a "/"-separated path without allocating; empty components and "."
// after the first position carry no meaning and are skipped.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view path) : path_(path) {
    if (path_.starts_with('/')) {
      root_ = true;
    }
  }

  bool next(std::string_view& component) {
    // An absolute path yields "/" as its own first component, so "/a" and "a" already differ
    // there.
    if (root_) {
      root_ = false;
      component = path_.substr(0, 1);
      position_ = 1;
      return true;
    }
    while (position_ < path_.size()) {
      std::size_t end = path_.find('/', position_);
      if (end == std::string_view::npos) end = path_.size();
      std::string_view candidate = path_.substr(position_, end - position_);
      bool at_start = position_ == 0;
      position_ = end + 1;
      // A "." is kept only at position 0, as in "./a"; ".." is always kept.
      if (candidate.empty() || (candidate == "." && !at_start)) continue;
      component = candidate;
      return true;
    }
    return false;
  }

 private:
  std::string_view path_;
  std::size_t position_ = 0;
  bool root_ = false;
};

std::strong_ordering compare_bytes(std::string_view left, std::string_view right) {
  std::size_t common = std::min(left.size(), right.size());
  // memcmp compares as unsigned bytes. The call is skipped at zero length, since an empty view may
  // carry a null data pointer.
  int order = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common);
  if (order != 0) return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return left.size() <=> right.size();
}

}  // namespace

std::strong_ordering compare_paths_by_component(std::string_view left, std::string_view right) {
  ComponentCursor left_cursor(left);
  ComponentCursor right_cursor(right);
  std::string_view left_component;
  std::string_view right_component;
  for (;;) {
    bool has_left = left_cursor.next(left_component);
    bool has_right = right_cursor.next(right_component);
    // When one path runs out, false orders before true, so a path that is a prefix of the other
    // comes first.
    if (!has_left || !has_right) return has_left <=> has_right;
    auto order = compare_bytes(left_component, right_component);
    if (order != 0) return order;
  }
}

}  // namespace ravlet
