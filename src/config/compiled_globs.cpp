/*
 * Compiles each glob list of a configuration into glob sets, splitting every list into the
 * patterns that loading appends and those the user wrote. One table of lists drives a single loop
 * that parses, splits and builds each list in turn. The loop stops at the first error, whose
 * message names the list and, for a parse failure, the pattern. The scan-wide exclude has no
 * built-in patterns here, so only its configured set is kept.
 */
#include "config/compiled_globs.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace ravlet {
namespace {

Expected<GlobSet> build_set(std::string_view name, std::vector<Glob> globs) {
  Expected<GlobSet> set = GlobSet::build(std::move(globs));
  // The message names only the list, because this failure comes from building the whole set rather
  // than from parsing one pattern.
  if (!set) return Error::format("invalid glob set in {}: {}", name, set.error().chain());
  return set;
}

// A pattern among `built_in` (those loading appends to the list) counts as built-in even where
// the user wrote it too: the two cannot be told apart, and both mean a folder of the project.
Expected<GlobsByOrigin> compile_glob_list(std::string_view name, const std::vector<std::string>& patterns,
                                          std::span<const std::string_view> built_in) {
  std::vector<Glob> built_in_globs;
  std::vector<Glob> configured_globs;
  for (const std::string& pattern : patterns) {
    Expected<Glob> glob = Glob::parse(pattern, GlobOptions{});
    if (!glob) return Error::format("invalid glob in {} ({}): {}", name, pattern, glob.error().chain());
    // Only an exact textual match counts. A user pattern identical to a default test glob lands in
    // the built-in set, while a pattern that differs by a single character stays configured.
    const bool is_built_in = std::find(built_in.begin(), built_in.end(), pattern) != built_in.end();
    (is_built_in ? built_in_globs : configured_globs).push_back(std::move(*glob));
  }
  GlobsByOrigin compiled;
  Expected<GlobSet> built_in_set = build_set(name, std::move(built_in_globs));
  if (!built_in_set) return std::move(built_in_set).error();
  compiled.built_in = std::move(*built_in_set);
  Expected<GlobSet> configured_set = build_set(name, std::move(configured_globs));
  if (!configured_set) return std::move(configured_set).error();
  compiled.configured = std::move(*configured_set);
  return compiled;
}

}  // namespace

Expected<CompiledGlobs> compile_config_globs(const Config& config) {
  struct List {
    std::string_view name;
    const std::vector<std::string>& patterns;
    std::span<const std::string_view> built_in;
    GlobsByOrigin* kept;
  };
  CompiledGlobs compiled;
  // The crawl treats every pattern alike, so they stay one set.
  GlobsByOrigin exclude;
  // The order of this table is the order in which errors are reported, since the first failing
  // list ends the compile.
  const List lists[] = {
      {"exclude", config.exclude, {}, &exclude},
      {"duplication.exclude", config.duplication.exclude, DEFAULT_TEST_GLOBS, &compiled.duplication_exclude},
      {"dead_code.entry_points", config.dead_code.entry_points, {}, &compiled.dead_code_entry_points},
      {"dead_code.entrypoints", config.dead_code.entrypoints, {}, nullptr},
      {"cycles.exclude", config.cycles.exclude, DEFAULT_TEST_GLOBS, &compiled.cycles_exclude},
      {"smells.exclude", config.smells.exclude, DEFAULT_TEST_GLOBS, &compiled.smells_exclude},
  };
  for (const List& list : lists) {
    Expected<GlobsByOrigin> set = compile_glob_list(list.name, list.patterns, list.built_in);
    if (!set) return std::move(set).error();
    // A null `kept` compiles the list only to surface its errors; the compiled sets are then
    // dropped.
    if (list.kept != nullptr) *list.kept = std::move(*set);
  }
  // With an empty built-in list every exclude pattern went to `configured`, so this takes the
  // whole list.
  compiled.exclude = std::move(exclude.configured);
  return compiled;
}

}  // namespace ravlet
