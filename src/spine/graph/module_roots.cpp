#include "spine/graph/module_roots.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// A module to name: a parsed file, or a compiled module by the source path it stands for.
struct NamedPath {
  std::string_view path;  // in the stored names
  Language language;
  std::optional<std::string_view> configured_root;
};

// What the profile says of one folder: the root of its modules and where their imports are
// looked for first.
struct FolderNames {
  std::string root;
  std::string import_base;
  bool needs_root = false;  // some path of the folder lies under no configured root
  // Where `import_base` and `root` lie below where full names start, and whether the root names its
  // files from inside the tree: the same for every file of the folder, so reckoned for the first.
  struct Placement {
    std::optional<std::uint32_t> base_prefix;
    std::optional<std::uint32_t> root_prefix;
    bool inner_root = false;
  };
  std::optional<Placement> placed;
};

// The source-root search walks the file system upwards with a few existence checks per level, so
// it runs once per directory, and the directories side by side: on a large tree this was most of
// the graph stage, all of it on one thread.
std::unordered_map<std::string, FolderNames> names_by_directory(const std::vector<NamedPath>& paths,
                                                                FolderSourceRoots& searched) {
  std::unordered_map<std::string, FolderNames> folders;
  // The first path of each directory, and where its answers go (map nodes do not move).
  std::vector<std::pair<std::size_t, FolderNames*>> searches;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    auto [slot, added] =
        folders.try_emplace(language_keyed(paths[index].language, parent_path(paths[index].path).value_or(".")));
    if (added) searches.emplace_back(index, &slot->second);
    if (!paths[index].configured_root) slot->second.needs_root = true;
  }
  tbb::parallel_for(std::size_t{0}, searches.size(), [&](std::size_t index) {
    const auto& [path, names] = searches[index];
    const ModuleSemantics& semantics = profile_for(paths[path].language).module_semantics;
    if (names->needs_root) names->root = semantics.source_roots(paths[path].path, searched.probes());
    names->import_base = semantics.import_base(parent_path(paths[path].path).value_or("."), searched.probes());
  });
  return folders;
}

// The folders test runners put on the module path for the code below each folder that holds one
// of their files (ModuleSemantics::runner_import_folders), and those of every folder above one.
class RunnerFolders {
 public:
  // Runners' files nest a few folders deep; a hostile tree nested thousands deep, a runner's file
  // in each folder, would have every import look below each of them.
  static constexpr std::size_t kNearest = 16;

  RunnerFolders(const std::vector<NamedPath>& paths, std::size_t file_count, PathProbes& probes) {
    std::unordered_map<std::string, std::uint32_t> index_of;
    for (std::size_t index = 0; index < file_count; ++index) {
      const NamedPath& path = paths[index];
      std::vector<std::string> folders =
          profile_for(path.language).module_semantics.runner_import_folders(path.path, probes);
      if (folders.empty()) continue;
      std::vector<std::uint32_t>& into = own_[language_keyed(path.language, parent_path(path.path).value_or("."))];
      for (std::string& folder : folders) {
        auto [known, added] = index_of.try_emplace(folder, static_cast<std::uint32_t>(folders_.size()));
        if (added) folders_.push_back(std::move(folder));
        if (std::find(into.begin(), into.end(), known->second) == into.end()) into.push_back(known->second);
      }
    }
  }

  bool empty() const { return own_.empty(); }
  const std::string& folder(std::uint32_t index) const { return folders_[index]; }
  std::size_t folder_count() const { return folders_.size(); }

  // Those of `folder` and of each folder above it, the nearest first, at most kNearest. Each
  // folder is climbed through once, however many folders lie below it.
  const std::vector<std::uint32_t>& of(Language language, std::string_view folder) {
    std::vector<std::string> climbed;  // language-keyed folders
    const std::vector<std::uint32_t>* above = nullptr;
    static const std::vector<std::uint32_t> kNone;
    for (std::optional<std::string_view> current = folder; current; current = parent_path(*current)) {
      std::string key = language_keyed(language, *current);
      if (auto known = known_.find(key); known != known_.end()) {
        above = &known->second;
        break;
      }
      climbed.push_back(std::move(key));
    }
    if (above == nullptr) above = &kNone;
    for (auto step = climbed.rbegin(); step != climbed.rend(); ++step) {
      std::vector<std::uint32_t> folders;
      if (auto own = own_.find(*step); own != own_.end()) folders = own->second;
      for (std::uint32_t index : *above) {
        if (folders.size() == kNearest) break;
        if (std::find(folders.begin(), folders.end(), index) == folders.end()) folders.push_back(index);
      }
      above = &known_.insert_or_assign(std::move(*step), std::move(folders)).first->second;
    }
    return *above;
  }

 private:
  std::vector<std::string> folders_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> own_;    // by language-keyed folder
  std::unordered_map<std::string, std::vector<std::uint32_t>> known_;  // the same, with the folders above
};

// The size of `folder`'s dotted name from `base`, the components below it joined by "."; none
// when `folder` does not lie below `base`.
std::optional<std::uint32_t> dotted_size_below(std::string_view folder, std::string_view base) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(folder, base);
  if (!below) return std::nullopt;
  std::size_t size = below->empty() ? 0 : below->size() - 1;
  for (std::string_view component : *below) size += component.size();
  return static_cast<std::uint32_t>(size);
}

// A root strictly below where full names start names its files from inside the tree, unless it is
// the `src` folder of the project whose folder full names start at.
bool is_inner_root(std::string_view root, std::string_view full_name_base) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(root, full_name_base);
  return below && !below->empty() && !(below->size() == 1 && below->front() == "src");
}

}  // namespace

std::vector<ModuleRecord> resolve_module_roots(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& configured_roots, ScanRootNames root) {
  FolderSourceRoots searched;
  return resolve_module_roots(files, {}, configured_roots, root, searched).files;
}

ModuleRecords resolve_module_roots(const std::vector<SourceFile>& files, const std::vector<std::string>& compiled_modules,
                                   const std::vector<std::string>& spelled_configured_roots, ScanRootNames root,
                                   FolderSourceRoots& searched) {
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
  std::vector<NamedPath> paths;
  paths.reserve(files.size() + compiled_modules.size());
  auto configured_root_of = [&](std::string_view path) {
    return deepest_root(configured_roots, [&](std::string_view candidate) { return path_starts_with(path, candidate); });
  };
  for (const SourceFile& file : files) {
    const std::string_view path = stored_names(file.path);
    paths.push_back(NamedPath{path, file.language, configured_root_of(path)});
  }
  std::deque<std::string> compiled_sources;  // elements never move
  for (const std::string& compiled : compiled_modules) {
    std::optional<std::string> source = compiled_module_source_path(compiled);
    const CompiledProfile* profile = source ? profile_for_path(*source) : nullptr;
    assert(profile != nullptr);
    if (profile == nullptr) continue;
    const std::string_view path = stored_names(compiled_sources.emplace_back(std::move(*source)));
    paths.push_back(NamedPath{path, profile->descriptor.language, configured_root_of(path)});
  }

  std::unordered_map<std::string, FolderNames> folders = names_by_directory(paths, searched);
  RunnerFolders runner_folders(paths, files.size(), searched.probes());
  // Each runner folder's dotted size below its language's full-name base, once.
  std::map<std::pair<Language, std::uint32_t>, std::optional<std::uint32_t>> runner_sizes;
  // Full names start at the scan root's own import base, one per language.
  std::unordered_map<Language, std::string> full_name_bases;
  std::unordered_map<std::string, std::uint32_t> claims;
  bool shared_name = false;

  ModuleRecords records;
  records.files.reserve(files.size());
  records.compiled.reserve(paths.size() - files.size());
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const auto [path, language, configured] = paths[index];
    const ModuleSemantics& semantics = profile_for(language).module_semantics;
    auto [full_name_base, added] = full_name_bases.try_emplace(language);
    if (added) {
      full_name_base->second = semantics.import_base(root.stored, searched.probes());
      for (std::string& above : semantics.names_from_above(full_name_base->second, searched.probes())) {
        if (std::find(records.names_from_above.begin(), records.names_from_above.end(), above) ==
            records.names_from_above.end())
          records.names_from_above.push_back(std::move(above));
      }
    }
    FolderNames& folder = folders.at(language_keyed(language, parent_path(path).value_or(".")));
    if (!folder.placed) {
      const std::string& base = full_name_base->second;
      folder.placed = FolderNames::Placement{dotted_size_below(folder.import_base, base),
                                             folder.needs_root ? dotted_size_below(folder.root, base) : std::nullopt,
                                             folder.needs_root && is_inner_root(folder.root, base)};
    }

    ModuleRecord record;
    record.root = configured ? std::string(*configured) : folder.root;
    record.name = semantics.module_name_for_path(path, record.root);
    record.full_name = semantics.module_name_for_path(path, full_name_base->second);
    record.base_prefix = folder.placed->base_prefix;
    record.root_prefix =
        configured ? dotted_size_below(record.root, full_name_base->second) : folder.placed->root_prefix;
    // A configured root is the user's word for where names start.
    record.named_in_full = !configured && folder.placed->inner_root;
    if (!runner_folders.empty() && index < files.size()) {
      for (std::uint32_t runner : runner_folders.of(language, parent_path(path).value_or("."))) {
        auto [size, added] = runner_sizes.try_emplace({language, runner});
        if (added) size->second = dotted_size_below(runner_folders.folder(runner), full_name_base->second);
        const std::optional<std::uint32_t> prefix = size->second;
        if (!prefix || *prefix == 0 || prefix == record.base_prefix || prefix == record.root_prefix) continue;
        if (std::find(record.runner_prefixes.begin(), record.runner_prefixes.end(), *prefix) ==
            record.runner_prefixes.end()) {
          record.runner_prefixes.push_back(*prefix);
        }
      }
    }
    if (index < files.size()) {
      if (++claims[language_keyed(language, record.name)] >= 2) shared_name = true;
      records.files.push_back(std::move(record));
    } else {
      record.graph_name = record.named_in_full ? record.full_name : record.name;
      records.compiled.push_back(std::move(record));
    }
  }

  if (!shared_name) {
    for (ModuleRecord& record : records.files) record.graph_name = record.named_in_full ? record.full_name : record.name;
    return records;
  }
  std::vector<std::string_view> file_paths;
  file_paths.reserve(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) file_paths.push_back(paths[index].path);
  const std::string base = shared_name_base(file_paths, configured_roots);
  for (std::size_t index = 0; index < files.size(); ++index) {
    ModuleRecord& record = records.files[index];
    const SourceFile& file = files[index];
    if (record.named_in_full) {
      record.graph_name = record.full_name;
    } else if (claims[language_keyed(file.language, record.name)] >= 2) {
      record.graph_name = profile_for(file.language).module_semantics.owned_name(file_paths[index], base, record.name);
    } else {
      record.graph_name = record.name;
    }
  }
  return records;
}

}  // namespace ravlet
