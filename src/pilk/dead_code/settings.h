#pragma once
// What every dead-code pass shares: the resolved per-language settings, which files the passes
// report on and read from, and where each file's module is.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "findings/language.h"
#include "findings/records.h"
#include "findings/symbol_kind.h"
#include "profiles/source_facts.h"
#include "spine/parser/source_file.h"
#include "util/rooted_globs.h"

namespace ravlet {

class ModuleGraph;

// One language's built-in lists joined with the configured ones.
struct DeadCodeSettings {
  RootedGlobs entry_globs;
  RootedGlobs ignored_globs;  // tests, documentation and examples: neither reported nor counted as users
  TextSet entry_decorators;
  TextSet entry_names;
};

// `entry_points`: the section's `entry_points` list, compiled with the rest of the configuration
// and bound to the scan root, which the profile's built-in lists are bound to as well.
DeadCodeSettings build_dead_code_settings(Language language, const DeadCode& config, const RootedGlobs& entry_points);

// Settings for each language that occurs among the files.
class SettingsByLanguage {
 public:
  SettingsByLanguage(const std::vector<SourceFile>& files, const DeadCode& config, const RootedGlobs& entry_points);
  const DeadCodeSettings* find(Language language) const;

 private:
  std::array<std::optional<DeadCodeSettings>, 4> settings_;
};

// Every pass builds its findings at the advisory level; the pipeline sets the configured one.
DeadCodeFinding make_dead_code_finding(std::string module, std::string symbol, SymbolKind kind, Confidence confidence,
                                       std::string_view file, std::uint64_t line);

// File path -> dotted module name, over the graph's internal modules.
using ModuleIndex = TextMap<std::string>;
ModuleIndex index_module_paths(const ModuleGraph& graph);
// The module of `path`, or empty text for a file that won no module.
std::string module_of(const ModuleIndex& index, std::string_view path);

// Files the optional passes report on: neither entry modules nor ignored files.
std::vector<const SourceFile*> select_candidate_files(const std::vector<SourceFile>& files,
                                                      const SettingsByLanguage& settings);
// Files whose uses count: everything but ignored files.
std::vector<const SourceFile*> select_usage_files(const std::vector<SourceFile>& files,
                                                  const SettingsByLanguage& settings);

// File path -> classes that derive, within that file, from a configured or built-in entry base.
using EntryClassesByFile = TextMap<TextSet>;
EntryClassesByFile collect_entry_names_by_file(const std::vector<SourceFile>& files,
                                               const std::vector<std::string>& entrypoint_bases);
bool is_entry_name_in_file(const EntryClassesByFile& entries, std::string_view path, std::string_view name,
                           SymbolKind kind);

}  // namespace ravlet
