/*
 * Maps Python files to dotted module names and resolves imports against them, asking the file
 * system only through PathProbes. A source root comes from climbing from the file's folder to the
 * nearest project folder that is no package (or its `src`), else to the folder above the topmost
 * package. Import bases, pytest's module-path folders and the names from above follow the same
 * climb-and-test pattern. String helpers then cut a path below its root into a dotted name and
 * resolve leading dots against a package. The PythonProfile methods at the end hand each question
 * to one of these functions.
 */
#include "profiles/python/module_semantics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/path_kind.h"
#include "platform/paths.h"
#include "profiles/path_probes.h"
#include "profiles/import_record.h"
#include "profiles/python/folder_climb.h"
#include "profiles/python/python_profile.h"
#include "util/path_components.h"

namespace ravlet {

using python::climb;
using python::ClimbStep;
using python::containing_directory;
using python::kPackageTopClimb;
using python::kProjectClimb;

namespace {

// Environments and tool folders: their markers belong to other projects, so the search ends there.
constexpr std::array<std::string_view, 6> kStopNames = {"venv", ".venv",        ".tox",
                                                        ".git", "node_modules", "site-packages"};
constexpr std::array<std::string_view, 3> kProjectMarkers = {"pyproject.toml", "setup.py", "setup.cfg"};
// The project's tools (the build front end, pytest's rootdir, `python -m`) run from the folder that
// holds it, even when that folder is a package. A `setup.py` in a package folder is no such sign:
// numpy keeps one in every subpackage for its build, and nobody runs numpy from inside itself.
constexpr std::string_view kRunFromMarker = "pyproject.toml";

bool is_stop_directory(std::string_view directory) {
  auto name = final_component(directory);
  return name && std::find(kStopNames.begin(), kStopNames.end(), *name) != kStopNames.end();
}

bool is_package_directory(std::string_view directory, PathProbes& probes) {
  return probes.exists(platform::join_path(directory, "__init__.py"));
}

// A project file in a package folder is part of the package: numpy keeps a `setup.py` in itself
// and in most subpackages for its build, and Python still imports its modules by names that start
// at the topmost package. Naming them from such a folder would cut the names short, so that the
// package's own absolute imports leave the project.
bool is_project_directory(std::string_view directory, PathProbes& probes) {
  const bool marked = std::any_of(kProjectMarkers.begin(), kProjectMarkers.end(), [&](std::string_view marker) {
    return probes.exists(platform::join_path(directory, marker));
  });
  return marked && !is_package_directory(directory, probes);
}

std::optional<std::string> project_root(std::string_view file, std::string_view start, PathProbes& probes) {
  const std::optional<std::string_view> project =
      climb(probes, kProjectClimb, start, [&](std::string_view directory, bool) {
        // A stop folder ends the search with nothing found before its own markers are tested.
        if (is_stop_directory(directory)) return ClimbStep::nothing_found;
        return is_project_directory(directory, probes) ? ClimbStep::found : ClimbStep::climb_on;
      });
  if (!project) return std::nullopt;
  // The `src` folder wins only when it is a directory and the file lies under it:
  // `proj/src/pkg/m.py` gets `proj/src`, while `proj/tests/t.py` gets `proj`.
  std::string source_directory = platform::join_path(*project, "src");
  if (probes.kind(source_directory) == platform::PathKind::directory && path_starts_with(file, source_directory)) {
    return source_directory;
  }
  return std::string(*project);
}

// The nearest folder from `start` upwards that is no package: the one above the topmost package.
std::string_view above_packages(std::string_view start, PathProbes& probes) {
  // The callback answers found whenever `top` is set, and the result is dereferenced without a
  // check.
  return *climb(probes, kPackageTopClimb, start, [&](std::string_view directory, bool top) {
    return top || !is_package_directory(directory, probes) ? ClimbStep::found : ClimbStep::climb_on;
  });
}

// Splits on every dot and keeps empty segments: `a..b` gives `a`, an empty segment and `b`, and an
// empty text gives one empty part.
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

// Single dots between parts; no parts give the empty string.
std::string join_dotted(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) joined += '.';
    joined += parts[index];
  }
  return joined;
}

enum class Identifier { yes, no, unsure };

// Python's `str.isidentifier` for ASCII names; beyond ASCII it takes tables this program does not
// keep.
Identifier python_identifier(std::string_view name) {
  if (name.empty()) return Identifier::no;
  bool beyond_ascii = false;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const auto byte = static_cast<unsigned char>(name[index]);
    if (byte >= 0x80) {
      beyond_ascii = true;
      continue;
    }
    const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_';
    const bool digit = byte >= '0' && byte <= '9';
    // The first byte must be an ASCII letter or underscore, and digits count only after it. So
    // `2x` and `my-pkg` give no, while `café` gives unsure because its bytes beyond ASCII are
    // skipped unchecked.
    if (!letter && !(digit && index > 0)) return Identifier::no;
  }
  return beyond_ascii ? Identifier::unsure : Identifier::yes;
}

}  // namespace

std::optional<std::string_view> python::containing_directory(std::string_view path) {
  if (auto parent = parent_path(path)) return parent;
  const std::vector<std::string_view> components = path_components(path);
  if (components.size() != 1) return std::nullopt;
  // A one-component relative path such as `mod.py` lies in the current directory, given as the
  // empty path. A root, a drive such as `C:`, `.` and `..` have no containing folder.
  const std::string_view only = components.front();
  const bool root = only == "/" || only == "\\";
  const bool drive = only.size() == 2 && only[1] == ':';
  if (root || drive || only == "." || only == "..") return std::nullopt;
  return path.substr(0, 0);
}

const std::vector<std::string>& PytestImportFolders::of(std::string_view folder) {
  // A folder's answer depends only on itself and the folder above it, so answers are cached per
  // folder and the climb stops at the first cached one.
  if (auto found = known_.find(std::string(folder)); found != known_.end()) return found->second;
  // The folders climbed through, each with how its answer follows from the one above it.
  enum class Step { ends_here, takes_above, adds_itself };
  std::vector<std::pair<std::string_view, Step>> climbed;
  const std::vector<std::string>* above = nullptr;
  static const std::vector<std::string> kNone;
  for (std::string_view current = folder;;) {
    if (auto found = known_.find(std::string(current)); found != known_.end()) {
      above = &found->second;
      break;
    }
    const std::optional<std::string_view> parent = parent_path(current);
    const Identifier name = python_identifier(final_component(current).value_or(std::string_view()));
    // The climb ends at a folder that is no package, whose name is no identifier, or that has no
    // parent; that folder alone is its answer.
    if (!is_package_(current) || name == Identifier::no || !parent) {
      climbed.emplace_back(current, Step::ends_here);
      break;
    }
    // A package with a plain ASCII name defers wholly to the folder above. One whose name goes
    // beyond ASCII may or may not be importable, so it adds itself ahead of the answer above.
    climbed.emplace_back(current, name == Identifier::yes ? Step::takes_above : Step::adds_itself);
    current = *parent;
  }
  // Without a cached folder the topmost step is ends_here, which never reads `above`, so the empty
  // list only keeps the pointer usable.
  if (above == nullptr) above = &kNone;
  // Filled from the top down, so each folder reads the answer just stored above it. For `a/b/c`
  // with `b` and `c` plain-named packages and `a` none, `a` gets [a], then `a/b` and `a/b/c` both
  // take [a]. References into an unordered_map survive later insertions, so `above` and the
  // returned reference stay valid.
  for (auto step = climbed.rbegin(); step != climbed.rend(); ++step) {
    std::vector<std::string> folders;
    if (step->second != Step::takes_above) folders.emplace_back(step->first);
    if (step->second != Step::ends_here) folders.insert(folders.end(), above->begin(), above->end());
    above = &known_.insert_or_assign(std::string(step->first), std::move(folders)).first->second;
  }
  return *above;
}

std::function<bool(std::string_view folder)> pytest_package_test(PathProbes& probes) {
  return [&probes](std::string_view folder) {
    // Unlike is_package_directory, which only asks whether the path exists, this needs a regular
    // file. The lambda holds `probes` by reference and must not outlive it.
    return probes.kind(platform::join_path(folder, "__init__.py")) == platform::PathKind::regular_file;
  };
}

std::string find_source_root(std::string_view file) {
  // Fresh probes, so no answers are shared with other searches.
  PathProbes probes;
  return find_source_root(file, probes);
}

std::string find_source_root(std::string_view file, PathProbes& probes) {
  // A file with no containing folder, such as a root, starts from `.`.
  const std::string_view start = containing_directory(file).value_or(".");
  if (std::optional<std::string> root = project_root(file, start, probes)) return std::move(*root);
  return std::string(above_packages(start, probes));
}

std::string python_import_base(std::string_view folder, PathProbes& probes) {
  // A pyproject.toml makes the folder its own base even inside a package; otherwise the base is
  // the folder above the topmost package.
  if (probes.exists(platform::join_path(folder, kRunFromMarker))) return std::string(folder);
  return std::string(above_packages(folder, probes));
}

std::vector<std::string> python_names_from_above(std::string_view base, PathProbes& probes) {
  std::vector<std::string> names;
  std::string name;
  for (std::optional<std::string_view> folder = base; folder; folder = containing_directory(*folder)) {
    const std::optional<std::string_view> own = final_component(*folder);
    // A name no import can spell ends them; one beyond ASCII may be spelled.
    if (!own || python_identifier(*own) == Identifier::no || is_package_directory(*folder, probes)) break;
    // Each step puts the folder's own name in front, so for base `.../a/b` with neither a package
    // the loop collects `b` then `a.b`, and the reverse puts the longest first. A base that is
    // itself a package gives no names.
    name = name.empty() ? std::string(*own) : fmt::format("{}.{}", *own, name);
    names.push_back(name);
  }
  std::reverse(names.begin(), names.end());
  return names;
}

std::string python_module_name(std::string_view path, std::string_view root) {
  // Components below `root`, or the whole path's components when it does not lie under `root`.
  // `pkg/mod.py` gives `pkg.mod`, and the root's own `__init__.py` leaves no components and gives
  // the empty name.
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
  // For an all-dot text find_first_not_of gives npos, clamped to the text's length, so `..` counts
  // two dots.
  const std::size_t dots = std::min(text.find_first_not_of('.'), text.size());
  if (dots == 0) return std::string(text);
  std::vector<std::string_view> parts;
  if (!package.empty()) append_split(parts, package);
  // One dot means the package itself, and each further dot drops one trailing segment, never more
  // than there are. For `..x.y` from package `a.b.c`, two dots drop `c` and give `a.b.x.y`; `...x`
  // from `a` drops `a` and gives `x`.
  parts.resize(parts.size() - std::min(dots - 1, parts.size()));
  if (dots < text.size()) append_split(parts, text.substr(dots));
  return join_dotted(parts);
}

std::string PythonProfile::source_roots(std::string_view file, PathProbes& probes) const {
  return find_source_root(file, probes);
}

std::string PythonProfile::import_base(std::string_view folder, PathProbes& probes) const {
  return python_import_base(folder, probes);
}

std::vector<std::string> PythonProfile::runner_import_folders(std::string_view file, PathProbes& probes) const {
  // Only a conftest.py gets folders. Each call has its own cache, and the result is copied out
  // before the cache goes.
  if (final_component(file) != std::optional<std::string_view>("conftest.py")) return {};
  PytestImportFolders folders(pytest_package_test(probes));
  return folders.of(containing_directory(file).value_or("."));
}

std::vector<std::string> PythonProfile::names_from_above(std::string_view base, PathProbes& probes) const {
  return python_names_from_above(base, probes);
}

std::string PythonProfile::module_name_for_path(std::string_view path, std::string_view root) const {
  return python_module_name(path, root);
}

// A path with no final component compares unequal, so it is no package init.
bool PythonProfile::is_package_init(std::string_view path) const { return final_component(path) == "__init__.py"; }

std::string PythonProfile::package_of_module(std::string_view module, bool is_package) const {
  // A package's `__init__` is its own package; otherwise the package is the text before the last
  // dot, so `pkg.mod` gives `pkg` and a top-level `mod` gives the empty package.
  if (is_package) return std::string(module);
  const std::size_t dot = module.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(module.substr(0, dot));
}

std::string PythonProfile::resolve_import(const ImportRecord& record, std::string_view package) const {
  // Only the record's module text is resolved; the imported names play no part.
  return resolve_relative_import(record.module, package);
}

// The first two arguments are ignored, and a member is owned under its name as written.
std::string PythonProfile::owned_name(std::string_view, std::string_view, std::string_view name) const {
  return std::string(name);
}

// The dot is added even for an empty parent, which gives `.member`.
std::string PythonProfile::qualify(std::string_view parent, std::string_view member) const {
  std::string name;
  name.reserve(parent.size() + 1 + member.size());
  name += parent;
  name += '.';
  name += member;
  return name;
}

}  // namespace ravlet
