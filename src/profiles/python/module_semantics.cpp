#include "profiles/python/module_semantics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/path_kind.h"
#include "platform/path_status.h"
#include "platform/paths.h"
#include "profiles/import_record.h"
#include "profiles/python/python_profile.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// Environments and tool folders: their markers belong to other projects, so the search ends there.
constexpr std::array<std::string_view, 6> kStopNames = {"venv", ".venv",        ".tox",
                                                        ".git", "node_modules", "site-packages"};
constexpr std::array<std::string_view, 3> kProjectMarkers = {"pyproject.toml", "setup.py", "setup.cfg"};

bool is_stop_directory(std::string_view directory) {
  auto name = final_component(directory);
  return name && std::find(kStopNames.begin(), kStopNames.end(), *name) != kStopNames.end();
}

std::optional<std::string> project_root(std::string_view file, std::string_view directory) {
  for (std::string_view marker : kProjectMarkers) {
    if (!platform::path_exists(platform::join_path(directory, marker))) continue;
    std::string source_directory = platform::join_path(directory, "src");
    if (platform::path_kind(source_directory) == platform::PathKind::directory &&
        path_starts_with(file, source_directory)) {
      return source_directory;
    }
    return std::string(directory);
  }
  return std::nullopt;
}

void append_split(std::vector<std::string_view>& parts, std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string join_dotted(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) joined += '.';
    joined += parts[index];
  }
  return joined;
}

}  // namespace

std::string find_source_root(std::string_view file) {
  const std::string_view start = parent_path(file).value_or(".");
  for (std::optional<std::string_view> directory = start; directory; directory = parent_path(*directory)) {
    if (is_stop_directory(*directory)) break;
    if (auto root = project_root(file, *directory)) return std::move(*root);
  }
  std::string_view current = start;
  while (platform::path_exists(platform::join_path(current, "__init__.py"))) {
    auto parent = parent_path(current);
    if (!parent) break;
    current = *parent;
  }
  return std::string(current);
}

std::string python_module_name(std::string_view path, std::string_view root) {
  std::vector<std::string_view> components = components_after_prefix(path, root).value_or(path_components(path));
  if (!components.empty()) {
    std::string_view& last = components.back();
    if (last == "__init__.py") {
      components.pop_back();
    } else if (last.size() >= 3 && last.ends_with(".py")) {
      last.remove_suffix(3);
    }
  }
  return join_dotted(components);
}

std::string resolve_relative_import(std::string_view text, std::string_view package) {
  if (text.empty()) return {};
  const std::size_t dots = std::min(text.find_first_not_of('.'), text.size());
  if (dots == 0) return std::string(text);
  std::vector<std::string_view> parts;
  if (!package.empty()) append_split(parts, package);
  parts.resize(parts.size() - std::min(dots - 1, parts.size()));
  if (dots < text.size()) append_split(parts, text.substr(dots));
  return join_dotted(parts);
}

std::string PythonProfile::source_roots(std::string_view file) const { return find_source_root(file); }

std::string PythonProfile::module_name_for_path(std::string_view path, std::string_view root) const {
  return python_module_name(path, root);
}

bool PythonProfile::is_package_init(std::string_view path) const { return final_component(path) == "__init__.py"; }

std::string PythonProfile::package_of_module(std::string_view module, bool is_package) const {
  if (is_package) return std::string(module);
  const std::size_t dot = module.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(module.substr(0, dot));
}

std::string PythonProfile::resolve_import(const ImportRecord& record, std::string_view package) const {
  return resolve_relative_import(record.module, package);
}

std::string PythonProfile::owned_name(std::string_view, std::string_view, std::string_view name) const {
  return std::string(name);
}

std::string PythonProfile::qualify(std::string_view parent, std::string_view member) const {
  std::string name;
  name.reserve(parent.size() + 1 + member.size());
  name += parent;
  name += '.';
  name += member;
  return name;
}

}  // namespace ravlet
