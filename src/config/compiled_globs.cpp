#include "config/compiled_globs.h"

#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace ravlet {
namespace {

Expected<GlobSet> compile_glob_list(std::string_view name, const std::vector<std::string>& patterns) {
  std::vector<Glob> globs;
  globs.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    Expected<Glob> glob = Glob::parse(pattern, GlobOptions{});
    if (!glob) return Error::format("invalid glob in {} ({}): {}", name, pattern, glob.error().chain());
    globs.push_back(std::move(*glob));
  }
  Expected<GlobSet> set = GlobSet::build(std::move(globs));
  if (!set) return Error::format("invalid glob set in {}: {}", name, set.error().chain());
  return set;
}

}  // namespace

Expected<CompiledGlobs> compile_config_globs(const Config& config) {
  struct List {
    std::string_view name;
    const std::vector<std::string>& patterns;
    GlobSet* kept;
  };
  CompiledGlobs compiled;
  const List lists[] = {
      {"exclude", config.exclude, &compiled.exclude},
      {"duplication.exclude", config.duplication.exclude, &compiled.duplication_exclude},
      {"dead_code.entry_points", config.dead_code.entry_points, &compiled.dead_code_entry_points},
      {"dead_code.entrypoints", config.dead_code.entrypoints, nullptr},
      {"cycles.exclude", config.cycles.exclude, &compiled.cycles_exclude},
      {"smells.exclude", config.smells.exclude, &compiled.smells_exclude},
  };
  for (const List& list : lists) {
    Expected<GlobSet> set = compile_glob_list(list.name, list.patterns);
    if (!set) return std::move(set).error();
    if (list.kept != nullptr) *list.kept = std::move(*set);
  }
  return compiled;
}

}  // namespace ravlet
