/*
 * Builds one set of dead-code settings per language by putting a language profile's built-in lists
 * ahead of the configured ones, and keeps them in a four-slot array indexed by the language's
 * value. The passes then use these settings to split files into candidates, which they report on,
 * and usage files, whose uses count. Files in a language with no settings are treated as neither
 * entry nor ignored files. The file also maps each internal module's path to its dotted name, and
 * finds per file the classes that derive from an entry base, directly or through other classes of
 * that same file.
 */
#include "pilk/dead_code/settings.h"

#include <cassert>
#include <unordered_map>

#include "profiles/registry.h"
#include "spine/graph/module_graph.h"
#include "util/dotted_name.h"

namespace ravlet {
namespace {

// Defaults come first and configured names follow, with repeats kept; as_set removes them later.
std::vector<std::string> joined(std::span<const std::string_view> defaults, const std::vector<std::string>& configured) {
  std::vector<std::string> all(defaults.begin(), defaults.end());
  all.insert(all.end(), configured.begin(), configured.end());
  return all;
}

// Built-in lists are constants: one that does not compile is a programming fault.
GlobSet compile_built_in_globs(std::span<const std::string_view> patterns) {
  // With NDEBUG the assert is compiled out, so a list that fails to compile yields an empty
  // GlobSet instead of stopping.
  Expected<GlobSet> set = compile_globs(std::vector<std::string>(patterns.begin(), patterns.end()));
  assert(set && "built-in glob lists compile");
  return set ? std::move(*set) : GlobSet();
}

// The profile's entry globs followed by the built-in ones that arrive compiled.
GlobSet join_built_in_globs(std::span<const std::string_view> defaults, const GlobSet& more) {
  const GlobSet built_in = compile_built_in_globs(defaults);
  // Nothing to merge, so the built-in set is returned without being built a second time.
  if (more.empty()) return built_in;
  std::vector<Glob> globs(built_in.globs().begin(), built_in.globs().end());
  globs.insert(globs.end(), more.globs().begin(), more.globs().end());
  Expected<GlobSet> set = GlobSet::build(std::move(globs));
  assert(set && "a set of compiled globs builds");
  return set ? std::move(*set) : GlobSet();
}

// Repeated names collapse into one entry here, for example a default entry name that is also
// configured.
TextSet as_set(const std::vector<std::string>& names) { return TextSet(names.begin(), names.end()); }

// A language absent from `settings` has nothing ignored, so its files always count as users.
bool is_ignored(const SourceFile& file, const SettingsByLanguage& settings) {
  const DeadCodeSettings* language = settings.find(file.language);
  return language != nullptr && language->ignored_globs.is_match(file.path);
}

}  // namespace

// The ignored globs get an empty configured set, because only the profile supplies them. The entry
// globs keep the configured ones apart from the built-in ones, and both are bound to the same
// root.
DeadCodeSettings build_dead_code_settings(Language language, const DeadCode& config, const RootedGlobs& entry_points) {
  ProfileDefaults defaults = profile_for(language).dead_code_hooks.defaults();
  const GlobsByOrigin& configured = entry_points.globs();
  return DeadCodeSettings{
      .entry_globs = RootedGlobs({join_built_in_globs(defaults.entry_globs, configured.built_in), configured.configured},
                                 entry_points.root()),
      .ignored_globs = RootedGlobs({compile_built_in_globs(defaults.ignored_globs), GlobSet()}, entry_points.root()),
      .entry_decorators = as_set(joined(defaults.entry_decorators, config.entrypoints)),
      .entry_names = as_set(joined(defaults.entry_names, config.entrypoint_names)),
  };
}

SettingsByLanguage::SettingsByLanguage(const std::vector<SourceFile>& files, const DeadCode& config,
                                       const RootedGlobs& entry_points) {
  for (const SourceFile& file : files) {
    // `at` throws std::out_of_range for a language value of 4 or more. Each language is built only
    // once, on its first file, and later files of that language reuse the slot.
    auto& slot = settings_.at(static_cast<std::size_t>(file.language));
    if (!slot) slot = build_dead_code_settings(file.language, config, entry_points);
  }
}

const DeadCodeSettings* SettingsByLanguage::find(Language language) const {
  const auto& slot = settings_.at(static_cast<std::size_t>(language));
  // This is null for any language that none of the constructor's files had.
  return slot ? &*slot : nullptr;
}

DeadCodeFinding make_dead_code_finding(std::string module, std::string symbol, SymbolKind kind, Confidence confidence,
                                       std::string_view file, std::uint64_t line) {
  // The level starts at advisory and the reason starts empty.
  return DeadCodeFinding{.action = ActionLevel::advisory,
                         .module = std::move(module),
                         .symbol = std::move(symbol),
                         .kind = kind,
                         .confidence = confidence,
                         .file = std::string(file),
                         .line = line,
                         .reason = {}};
}

ModuleIndex index_module_paths(const ModuleGraph& graph) {
  ModuleIndex index;
  for (const ModuleNode& node : graph.nodes()) {
    // External modules are left out. When two nodes share a path, `try_emplace` keeps the name of
    // the first.
    if (!node.external) index.try_emplace(node.path, node.name);
  }
  return index;
}

std::string module_of(const ModuleIndex& index, std::string_view path) {
  auto it = index.find(path);
  // An empty name here is also what make_dead_code_finding receives as the module.
  return it == index.end() ? std::string() : it->second;
}

std::vector<const SourceFile*> select_candidate_files(const std::vector<SourceFile>& files,
                                                      const SettingsByLanguage& settings) {
  std::vector<const SourceFile*> selected;
  for (const SourceFile& file : files) {
    const DeadCodeSettings* language = settings.find(file.language);
    // When the language has no settings, the file is always kept as a candidate.
    if (language != nullptr &&
        (language->entry_globs.is_match(file.path) || language->ignored_globs.is_match(file.path))) {
      continue;
    }
    selected.push_back(&file);
  }
  return selected;
}

std::vector<const SourceFile*> select_usage_files(const std::vector<SourceFile>& files,
                                                  const SettingsByLanguage& settings) {
  std::vector<const SourceFile*> selected;
  for (const SourceFile& file : files) {
    if (!is_ignored(file, settings)) selected.push_back(&file);
  }
  return selected;
}

EntryClassesByFile collect_entry_names_by_file(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& entrypoint_bases) {
  EntryClassesByFile entries;
  // Base sets are cached per language, one slot per value as in SettingsByLanguage, and built on
  // the first file of that language.
  std::array<std::optional<TextSet>, 4> bases_by_language;
  for (const SourceFile& file : files) {
    auto& language_bases = bases_by_language.at(static_cast<std::size_t>(file.language));
    if (!language_bases) {
      ProfileDefaults defaults = profile_for(file.language).dead_code_hooks.defaults();
      language_bases = as_set(joined(defaults.entry_bases, entrypoint_bases));
    }
    const TextSet& bases = *language_bases;
    // With no entry bases no class can join, so the class scan is skipped.
    if (bases.empty()) continue;
    const std::vector<ClassFacts>& classes = file.facts->classes;

    // A class joins through a base that is an entry base or an entry class of this file. Rather
    // than re-pass over the classes until nothing changes, each joining name wakes the classes
    // that name it as a base; the set that results is the same.
    TextSet entry;
    // The keys view strings owned by `classes` and `entry`, which outlive this map. Every class is
    // filed under the last segment of each of its bases.
    std::unordered_map<std::string_view, std::vector<std::size_t>> waiting;  // base last segment -> classes
    std::vector<std::string_view> woken;
    auto join = [&](std::size_t index) {
      // `insert` reports a name that is already present, so each name is woken at most once and
      // the loop below ends.
      if (entry.insert(classes[index].name).second) woken.push_back(classes[index].name);
    };
    for (std::size_t i = 0; i < classes.size(); ++i) {
      bool joins = false;
      for (const std::string& base : classes[i].bases) {
        // A base matches by its full text or its last dotted segment, so `pkg.Handler` matches the
        // entry base `Handler`.
        joins = joins || bases.contains(base) || bases.contains(last_dotted_segment(base));
        waiting[last_dotted_segment(base)].push_back(i);
      }
      if (joins) join(i);
    }
    // For example, with entry base Handler and classes declared C(B), B(A), A(Handler), the first
    // pass joins only A. Waking A joins B, and waking B joins C.
    while (!woken.empty()) {
      std::string_view name = woken.back();
      woken.pop_back();
      auto it = waiting.find(name);
      if (it == waiting.end()) continue;
      for (std::size_t index : it->second) join(index);
    }
    // Files with no entry classes get no key, so the lookups below return false for them.
    if (!entry.empty()) entries.emplace(file.path, std::move(entry));
  }
  return entries;
}

bool is_entry_name_in_file(const EntryClassesByFile& entries, std::string_view path, std::string_view name,
                           SymbolKind kind) {
  // Only classes are entry names, so a function that shares a class's name is not one.
  if (kind != SymbolKind::class_) return false;
  auto it = entries.find(path);
  return it != entries.end() && it->second.contains(name);
}

}  // namespace ravlet
