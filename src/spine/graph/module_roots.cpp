#include "spine/graph/module_roots.h"

#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "platform/path_kind.h"
#include "platform/paths.h"
#include "profiles/path_probes.h"
#include "profiles/registry.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// The deepest configured root that contains every path accepted by `contains`; a later root
// wins a tie, so users can override an earlier entry by listing a root again.
template <typename Contains>
std::optional<std::string_view> deepest_root(const std::vector<std::string>& roots, Contains contains) {
  std::optional<std::string_view> best;
  std::size_t best_depth = 0;
  for (const std::string& root : roots) {
    if (!contains(root)) continue;
    const std::size_t depth = path_component_count(root);
    if (!best || depth >= best_depth) {
      best = root;
      best_depth = depth;
    }
  }
  return best;
}

std::string language_keyed(Language language, std::string_view text) {
  std::string key(1, static_cast<char>(language));
  key += text;
  return key;
}

std::string common_directory_base(const std::vector<std::string_view>& paths) {
  std::optional<std::string_view> common;
  for (std::string_view path : paths) {
    auto parent = parent_path(path);
    if (!parent) continue;
    if (!common) {
      common = parent;
      continue;
    }
    while (!path_starts_with(*parent, *common)) {
      auto up = parent_path(*common);
      if (!up) break;
      common = up;
    }
  }
  if (!common) return ".";
  for (std::optional<std::string_view> directory = common; directory; directory = parent_path(*directory)) {
    if (platform::path_kind(platform::join_path(*directory, "package.json")) == platform::PathKind::regular_file) {
      return std::string(*directory);
    }
  }
  return std::string(*common);
}

std::string shared_name_base(const std::vector<std::string_view>& paths,
                             const std::vector<std::string>& configured_roots) {
  auto contains_all = [&](std::string_view root) {
    for (std::string_view path : paths) {
      if (!path_starts_with(path, root)) return false;
    }
    return true;
  };
  if (auto root = deepest_root(configured_roots, contains_all)) return std::string(*root);
  if (paths.empty()) return ".";
  return common_directory_base(paths);
}

// Paths below the scan root, named through its stored names: `path` when the two spellings of the
// root are one, or when `path` does not lie below it.
class StoredNames {
 public:
  explicit StoredNames(ScanRootNames root)
      : root_(root), same_(path_components(root.spelled) == path_components(root.stored)) {}

  std::string_view operator()(std::string_view path) {
    if (same_) return path;
    std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root_.spelled);
    if (!below) return path;
    std::string& named = named_.emplace_back(root_.stored);
    for (std::string_view component : *below) named = append_path(named, component);
    return named;
  }

 private:
  ScanRootNames root_;
  bool same_;
  std::deque<std::string> named_;  // elements never move
};

// The source-root search walks the file system upwards with a few existence checks per level, so
// it runs once per directory, and the directories side by side: on a large tree this was most of
// the graph stage, all of it on one thread.
std::unordered_map<std::string, std::string> source_roots_by_directory(const std::vector<SourceFile>& files,
                                                                       const std::vector<std::string_view>& paths,
                                                                       const std::vector<bool>& configured,
                                                                       FolderSourceRoots& searched) {
  std::unordered_map<std::string, std::string> roots;
  // The first file of each directory, and where its root goes (map nodes do not move).
  std::vector<std::pair<std::size_t, std::string*>> searches;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (configured[index]) continue;
    auto [slot, added] =
        roots.try_emplace(language_keyed(files[index].language, parent_path(paths[index]).value_or(".")));
    if (added) searches.emplace_back(index, &slot->second);
  }
  tbb::parallel_for(std::size_t{0}, searches.size(), [&](std::size_t index) {
    const auto& [file, root] = searches[index];
    *root = profile_for(files[file].language).module_semantics.source_roots(paths[file], searched.probes());
  });
  return roots;
}

}  // namespace

std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& configured_roots, ScanRootNames root) {
  FolderSourceRoots searched;
  return resolve_module_roots(files, configured_roots, root, searched);
}

std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& spelled_configured_roots,
                                               ScanRootNames root, FolderSourceRoots& searched) {
  StoredNames stored_names(root);
  std::vector<std::string> configured_roots;
  configured_roots.reserve(spelled_configured_roots.size());
  for (const std::string& configured_root : spelled_configured_roots) {
    // The files are named as their folders' listings give them, so a root typed in another letter
    // case (on Windows) or through a link must be named as the system keeps it too, or it would
    // contain none of them. A root that is not there keeps its spelling.
    Expected<std::string> stored = platform::stored_path(configured_root);
    configured_roots.emplace_back(stored ? std::move(*stored) : std::string(stored_names(configured_root)));
  }
  std::vector<std::string_view> paths;
  paths.reserve(files.size());
  for (const SourceFile& file : files) paths.push_back(stored_names(file.path));

  std::vector<ModuleRecord> records;
  records.reserve(files.size());
  std::vector<std::optional<std::string_view>> configured;
  configured.reserve(files.size());
  std::vector<bool> has_configured_root;
  has_configured_root.reserve(files.size());
  for (std::string_view path : paths) {
    configured.push_back(
        deepest_root(configured_roots, [&](std::string_view root) { return path_starts_with(path, root); }));
    has_configured_root.push_back(configured.back().has_value());
  }
  const std::unordered_map<std::string, std::string> roots_by_directory =
      source_roots_by_directory(files, paths, has_configured_root, searched);
  std::unordered_map<std::string, std::uint32_t> claims;
  bool shared_name = false;

  for (std::size_t index = 0; index < files.size(); ++index) {
    const SourceFile& file = files[index];
    const ModuleSemantics& semantics = profile_for(file.language).module_semantics;
    ModuleRecord record;
    if (configured[index]) {
      record.root = std::string(*configured[index]);
    } else {
      record.root = roots_by_directory.at(language_keyed(file.language, parent_path(paths[index]).value_or(".")));
    }
    record.name = semantics.module_name_for_path(paths[index], record.root);
    if (++claims[language_keyed(file.language, record.name)] >= 2) shared_name = true;
    records.push_back(std::move(record));
  }

  if (!shared_name) {
    for (ModuleRecord& record : records) record.graph_name = record.name;
    return records;
  }
  const std::string base = shared_name_base(paths, configured_roots);
  for (std::size_t index = 0; index < files.size(); ++index) {
    ModuleRecord& record = records[index];
    const SourceFile& file = files[index];
    if (claims[language_keyed(file.language, record.name)] >= 2) {
      record.graph_name = profile_for(file.language).module_semantics.owned_name(paths[index], base, record.name);
    } else {
      record.graph_name = record.name;
    }
  }
  return records;
}

}  // namespace ravlet
