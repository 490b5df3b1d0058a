/*
 * Splits "/"-separated paths into components and derives the file name, parent name, stem and
 * extension from them. Every result is a view into the caller's path, which must outlive it.
 */
#include "crawl/path_parts.h"

namespace ravlet {
namespace {

bool is_name(std::string_view component) { return component != "." && component != ".." && component != "/"; }

// Splits the file name into stem and extension at its last ".", unless that dot starts it.
struct SplitName {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

std::optional<SplitName> split_file_name(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  // A leading dot is not an extension: ".bashrc" has stem ".bashrc" and no extension. "a.tar.gz"
  // splits into "a.tar" and "gz", and "a." gives an empty extension.
  if (dot == std::string_view::npos || dot == 0) return SplitName{*name, std::nullopt};
  return SplitName{name->substr(0, dot), name->substr(dot + 1)};
}

}  // namespace

std::vector<std::string_view> slash_path_components(std::string_view path) {
  std::vector<std::string_view> components;
  if (path.starts_with('/')) components.push_back(path.substr(0, 1));
  std::size_t start = 0;
  // Using `<=` also inspects the piece after the last "/", which is empty for a trailing slash and
  // is skipped. For example, "./a//b/." yields ".", "a" and "b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    bool leading_dot = component == "." && start == 0;
    if (!component.empty() && (component != "." || leading_dot)) components.push_back(component);
    start = end + 1;
  }
  return components;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  auto components = slash_path_components(path);
  // The root alone, a lone "." and a path ending in ".." have no file name. "a/." names "a",
  // because its inner "." was dropped.
  if (components.empty() || !is_name(components.back())) return std::nullopt;
  return components.back();
}

std::optional<std::string_view> path_parent_name(std::string_view path) {
  auto components = slash_path_components(path);
  // For "/a" the parent is the root, which is not a name.
  if (components.size() < 2 || !is_name(components[components.size() - 2])) return std::nullopt;
  return components[components.size() - 2];
}

std::optional<std::string_view> path_extension(std::string_view path) {
  auto split = split_file_name(path);
  if (!split) return std::nullopt;
  return split->extension;
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
  auto split = split_file_name(path);
  if (!split) return std::nullopt;
  return split->stem;
}

}  // namespace ravlet
