// How earlier versions named modules, kept for what they stored: the verdicts, accept texts and
// baselines they left name modules as they named them. Written apart from today's search, and
// with its own lists, so that a change to how modules are named now does not move these names.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/path_kind.h"
#include "platform/paths.h"
#include "profiles/path_probes.h"
#include "profiles/python/folder_climb.h"
#include "profiles/python/python_profile.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

constexpr std::array<std::string_view, 6> kStopNames = {"venv", ".venv",        ".tox",
                                                        ".git", "node_modules", "site-packages"};
constexpr std::array<std::string_view, 3> kProjectMarkers = {"pyproject.toml", "setup.py", "setup.cfg"};

bool is_stop_directory(std::string_view directory) {
  const std::optional<std::string_view> name = final_component(directory);
  return name && std::find(kStopNames.begin(), kStopNames.end(), *name) != kStopNames.end();
}

bool is_package_directory(std::string_view directory, PathProbes& probes) {
  return probes.exists(platform::join_path(directory, "__init__.py"));
}

bool is_marked(std::string_view directory, PathProbes& probes) {
  return std::any_of(kProjectMarkers.begin(), kProjectMarkers.end(), [&](std::string_view marker) {
    return probes.exists(platform::join_path(directory, marker));
  });
}

}  // namespace

// Those versions took the nearest folder holding a project file for the project's, unless it was a
// package inside a package, and today's search passes over every package folder: the two part
// only where the nearest such folder is a package whose own folder is none, numpy's top. The
// paths are the file system's names, whose folders all have a parent up to the root. What one
// folder's climb finds serves every folder below it, whose climbs pass through it.
std::optional<std::string> PythonProfile::earlier_source_root(std::string_view file, PathProbes& probes) const {
  const std::optional<std::string_view> start = parent_path(file);
  if (!start) return std::nullopt;
  const std::optional<std::string_view> directory =
      python::climb(probes, python::kEarlierRootClimb, *start, [&](std::string_view folder, bool) {
        if (is_stop_directory(folder)) return python::ClimbStep::nothing_found;
        if (!is_marked(folder, probes)) return python::ClimbStep::climb_on;
        if (!is_package_directory(folder, probes)) return python::ClimbStep::nothing_found;
        const std::optional<std::string_view> parent = parent_path(folder);
        if (!parent || !is_package_directory(*parent, probes)) return python::ClimbStep::found;
        return python::ClimbStep::climb_on;
      });
  if (!directory) return std::nullopt;
  std::string source_directory = platform::join_path(*directory, "src");
  if (probes.kind(source_directory) == platform::PathKind::directory && path_starts_with(file, source_directory)) {
    return source_directory;
  }
  return std::string(*directory);
}

}  // namespace ravlet
