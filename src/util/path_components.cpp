/*
 * Splits paths lexically and works with the components. ComponentReader yields the components one
 * by one: the root, then the non-empty pieces, dropping a "." that does not lead unless the path
 * is verbatim. The query functions walk one or two readers rather than building vectors, and the
 * views they return point into the input text, so they stay valid only while that text does. The
 * prefix functions advance a path reader past every component of the prefix, then read on from
 * where it stopped. Only the spelling and joining functions build new strings.
 */
#include "util/path_components.h"

#include <algorithm>

namespace ravlet {
namespace {

// The four characters backslash, backslash, '?', backslash.
constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

// Yields the components of one path, left to right, without allocating.
class ComponentReader {
 public:
  // A verbatim path splits on the backslash alone.
  explicit ComponentReader(std::string_view path) : path_(path), verbatim_(is_verbatim_path(path)) {
    if (verbatim_) separators_ = "\\";
  }

  std::optional<std::string_view> next() {
    // A root is recognised only at position 0: the whole verbatim prefix, or else a single
    // separator. So "//a" yields "/", then skips the empty piece, then yields "a".
    if (position_ == 0 && !path_.empty() && is_path_separator(path_.front())) {
      const std::size_t root = verbatim_ ? kVerbatimPrefix.size() : 1;
      position_ = root;
      first_ = false;
      return path_.substr(0, root);
    }
    while (position_ < path_.size()) {
      std::size_t end = path_.find_first_of(separators_, position_);
      if (end == std::string_view::npos) end = path_.size();
      std::string_view piece = path_.substr(position_, end - position_);
      // Only the root or a non-empty piece clears first_, so "./a/./b" yields ".", "a", "b", while
      // ".." is always kept.
      const bool leading = first_;
      position_ = end + 1;
      if (piece.empty()) continue;
      first_ = false;
      if (piece == "." && !leading && !verbatim_) continue;
      return piece;
    }
    // Moving past the last separator can leave `position_` one past the end; resetting it keeps
    // later calls returning nothing.
    position_ = path_.size();
    return std::nullopt;
  }

 private:
  std::string_view path_;
  bool verbatim_;
  std::string_view separators_ = kPathSeparators;
  std::size_t position_ = 0;
  bool first_ = true;
};

// Not the root, "." or "..".
bool is_name(std::string_view component) {
  // `front()` is safe because the reader never yields an empty component.
  return !is_path_separator(component.front()) && component != "." && component != "..";
}

// Where the extension of a file name starts; npos when it has none.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // For ".env" the dot is at 0, so there is no extension. "a.tar.gz" splits at its last dot,
  // giving "gz", and "a." gives an empty extension.
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

bool is_verbatim_path(std::string_view path) {
#ifdef _WIN32
  return path.starts_with(kVerbatimPrefix);
#else
  (void)path;
  return false;
#endif
}

std::string platform_path_spelling(std::string_view path) {
  std::string spelled(path);
#ifdef _WIN32
  // A verbatim path keeps its "/", since that is no separator there.
  if (!is_verbatim_path(path)) std::replace(spelled.begin(), spelled.end(), '/', kPreferredSeparator);
  // A bare drive is that drive's current folder, but a name joined below "C:" would read
  // "C:\\name", in the drive's root: "C:." keeps every joined name where the user meant.
  const bool letter = spelled.size() == 2 && ((spelled[0] >= 'A' && spelled[0] <= 'Z') ||
                                              (spelled[0] >= 'a' && spelled[0] <= 'z'));
  if (letter && spelled[1] == ':') spelled += '.';
#endif
  return spelled;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  ComponentReader reader(path);
  while (auto component = reader.next()) components.push_back(*component);
  return components;
}

// The parent ends where the last component begins, and trailing separators and "/." are trimmed
// back to the root. For "a/./b.py" this goes "a/./", then "a/.", then "a/", then "a". For "./a.py"
// it stops at "." because of the size guard.
std::optional<std::string_view> parent_path(std::string_view path) {
  ComponentReader reader(path);
  std::optional<std::string_view> last;
  std::size_t count = 0;
  while (auto component = reader.next()) {
    last = component;
    ++count;
  }
  if (count < 2) return std::nullopt;
  // The component views point into `path`, so the pointer difference is an offset into it.
  std::string_view parent = path.substr(0, static_cast<std::size_t>(last->data() - path.data()));
  // Drop what the last component leaves behind: separators and inner "." pieces, never the root.
  const bool verbatim = is_verbatim_path(path);
  const std::size_t root = verbatim ? kVerbatimPrefix.size() : 1;
  while (parent.size() > root) {
    const bool separator = is_path_separator(parent.back());
    const bool inner_dot = !verbatim && parent.back() == '.' && is_path_separator(parent[parent.size() - 2]);
    if (!separator && !inner_dot) break;
    parent.remove_suffix(1);
  }
  return parent;
}

std::optional<std::string_view> final_component(std::string_view path) {
  ComponentReader reader(path);
  std::optional<std::string_view> last;
  while (auto component = reader.next()) last = component;
  // An empty path, or one ending in the root, "." or "..", has no final name.
  if (!last || !is_name(*last)) return std::nullopt;
  return last;
}

// Components are compared whole, so "ab/c" does not start with "a". An empty prefix matches any
// path, and a prefix longer than the path matches none.
bool path_starts_with(std::string_view path, std::string_view prefix) {
  ComponentReader path_reader(path);
  ComponentReader prefix_reader(prefix);
  while (auto wanted = prefix_reader.next()) {
    auto actual = path_reader.next();
    if (!actual || *actual != *wanted) return false;
  }
  return true;
}

std::optional<std::vector<std::string_view>> components_after_prefix(std::string_view path, std::string_view prefix) {
  ComponentReader path_reader(path);
  ComponentReader prefix_reader(prefix);
  while (auto wanted = prefix_reader.next()) {
    auto actual = path_reader.next();
    if (!actual || *actual != *wanted) return std::nullopt;
  }
  std::vector<std::string_view> rest;
  while (auto component = path_reader.next()) rest.push_back(*component);
  return rest;
}

std::string path_below_root(std::string_view path, std::string_view root) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  if (!below) return std::string(path);
  return join_path_components(*below);
}

// For root "/src" and path "/src/pkg/a.py" this gives "pkg/a.py", a view into the path. When the
// path is the root, it gives that root's final name, or the path itself when there is no name
// (e.g. "/").
std::string_view path_within_root(std::string_view path, std::string_view root) {
  ComponentReader path_reader(path);
  ComponentReader root_reader(root);
  while (auto wanted = root_reader.next()) {
    auto actual = path_reader.next();
    if (!actual || *actual != *wanted) return path;
  }
  // Everything from the first component below the root to the end is returned as written, inner
  // "." pieces and doubled separators included.
  if (auto first_below = path_reader.next()) return path.substr(static_cast<std::size_t>(first_below->data() - path.data()));
  return final_component(path).value_or(path);
}

std::size_t path_component_count(std::string_view path) {
  ComponentReader reader(path);
  std::size_t count = 0;
  while (reader.next()) ++count;
  return count;
}

// `parent` trails `last` by one, so it ends as the second-to-last component: "pkg" for
// "src/pkg/a.py", and nothing for "a.py".
std::optional<std::string_view> parent_name(std::string_view path) {
  ComponentReader reader(path);
  std::optional<std::string_view> parent;
  std::optional<std::string_view> last;
  while (auto component = reader.next()) {
    parent = last;
    last = component;
  }
  if (!parent || !is_name(*parent)) return std::nullopt;
  return parent;
}

std::optional<std::string_view> path_extension(std::string_view path) {
  std::optional<std::string_view> name = final_component(path);
  if (!name) return std::nullopt;
  const std::size_t dot = extension_dot(*name);
  if (dot == std::string_view::npos) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
  std::optional<std::string_view> name = final_component(path);
  if (!name) return std::nullopt;
  // With no dot, npos takes the whole name as the stem.
  return name->substr(0, extension_dot(*name));
}

std::string_view last_path_piece(std::string_view path) {
  // This splits on every separator in kPathSeparators, whether or not the path is verbatim.
  const std::size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string append_path(std::string_view directory, std::string_view name) {
  std::string joined;
  joined.reserve(directory.size() + 1 + name.size());
  joined += directory;
  // A separator is added only when the directory lacks a trailing one, so on POSIX "/" plus "etc"
  // gives "/etc" and "a" plus "b" gives "a/b".
  if (!joined.empty() && !is_path_separator(joined.back())) joined += kPreferredSeparator;
  joined += name;
  return joined;
}

// No "/" follows a root component, and a root is written "/" unless it is a verbatim prefix: {"/",
// "a", "b"} gives "/a/b", and {".", "a"} gives "./a".
std::string join_path_components(std::span<const std::string_view> components) {
  std::string joined;
  bool after_root = false;
  for (std::string_view component : components) {
    if (!joined.empty() && !after_root) joined += '/';
    after_root = !component.empty() && is_path_separator(component.front());
    joined += after_root && !is_verbatim_path(component) ? std::string_view("/") : component;
  }
  return joined;
}

std::string_view with_forward_slashes(std::string_view path, std::string& buffer) {
  // Without a backslash the input view itself is returned. Otherwise the result views `buffer` and
  // lasts until `buffer` changes.
  if (path.find('\\') == std::string_view::npos) return path;
  buffer.assign(path);
  std::replace(buffer.begin(), buffer.end(), '\\', '/');
  return buffer;
}

std::string with_forward_slashes(std::string_view path) {
  std::string buffer;
  // The view is copied out before `buffer` goes out of scope.
  return std::string(with_forward_slashes(path, buffer));
}

}  // namespace ravlet
