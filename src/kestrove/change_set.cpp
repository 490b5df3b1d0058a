/*
 * Works out the changed files, the Git top level they belong to, and the reasons that make the
 * whole suite run. When the caller names paths, they are joined onto the top level. Otherwise Git
 * reports the changed and deleted files against `base` or the staged index. Either way, every
 * changed file is then checked for a manifest reason, and the reasons end sorted with repeats
 * dropped.
 */
#include "kestrove/change_set.h"

#include <algorithm>
#include <array>

#include "diff/git.h"
#include "platform/paths.h"
#include "util/path_components.h"
#include "util/unicode_case.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kDeletedReason = "a tracked file was deleted; prior dependency edges are unavailable";
constexpr std::string_view kManifestReason = "a dependency or test-discovery manifest changed";
constexpr std::string_view kFixturesReason = "shared pytest fixtures changed";
constexpr std::string_view kRunnerConfigReason = "test-runner configuration changed";
constexpr std::string_view kTypeScriptReason = "TypeScript module resolution changed";
constexpr std::string_view kTestEnvironmentReason = "shared test environment setup changed";

// Matched against the exact final component, case included, unlike the lowercased checks further
// down.
constexpr std::array<std::string_view, 12> kManifestNames = {
    "package.json", "package-lock.json", "pnpm-lock.yaml", "pnpm-lock.yml", "yarn.lock", "bun.lock",
    "bun.lockb",    "pyproject.toml",    "setup.cfg",      "tox.ini",       "pytest.ini", "ravlet.toml"};

// Compared with the lowercased name, so setupTests.ts matches setuptests.ts.
constexpr std::array<std::string_view, 7> kSetupFileNames = {"setup-tests.js", "setup-tests.ts", "setuptests.js",
                                                             "setuptests.ts",  "test-setup.js",  "test-setup.ts",
                                                             "test_setup.py"};

}  // namespace

void sort_unique_reasons(std::vector<std::string>& reasons) {
  // std::unique drops only neighbouring repeats, so the sort must come first.
  std::sort(reasons.begin(), reasons.end());
  reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
}

std::string join_changed_paths(std::string_view top_level, std::string_view path) {
  std::string joined = platform::join_path(top_level, path);
  // When canonicalising fails, as for a path that does not exist, the joined text is returned as
  // it stands.
  Expected<std::string> canonical = platform::canonical_path(joined);
  return canonical ? std::move(*canonical) : joined;
}

std::optional<std::string_view> manifest_change_reason(std::string_view path) {
  std::optional<std::string_view> name = final_component(path);
  // A name that is not valid UTF-8 never yields a reason.
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  if (std::find(kManifestNames.begin(), kManifestNames.end(), *name) != kManifestNames.end()) return kManifestReason;
  if (*name == "conftest.py") return kFixturesReason;
  // The remaining checks ignore ASCII case: Vitest.Config.ts lowers to vitest.config.ts, which
  // starts with "vitest." and holds "config", giving the runner reason; tsconfig.base.json gives
  // the TypeScript reason and .env.test.local the environment one.
  const std::string lower = lowercase_ascii(*name);
  if ((lower.starts_with("vitest.") || lower.starts_with("jest.")) && lower.find("config") != std::string::npos) {
    return kRunnerConfigReason;
  }
  if (lower.starts_with("tsconfig") && lower.ends_with(".json")) return kTypeScriptReason;
  if (lower.starts_with(".env.test")) return kTestEnvironmentReason;
  if (std::find(kSetupFileNames.begin(), kSetupFileNames.end(), lower) != kSetupFileNames.end()) {
    return kTestEnvironmentReason;
  }
  return std::nullopt;
}

Expected<ChangeSet> resolve_change_set(const std::string& root, const std::optional<std::string>& base, bool staged,
                                       const std::vector<std::string>& changed_file_paths, GitTimeBudget& git_time) {
  ChangeSet change_set;
  // Named paths skip Git's diff, so no deleted-file reason can arise on this branch.
  if (!changed_file_paths.empty()) {
    Expected<std::string> top = git_toplevel(root, git_time);
    if (!top) return std::move(top).error();
    change_set.root = std::move(*top);
    for (const std::string& path : changed_file_paths) {
      change_set.changed_files.push_back(join_changed_paths(change_set.root, path));
    }
  } else {
    std::optional<std::string_view> base_view;
    if (base) base_view = *base;
    Expected<GitChanges> changes = changed_files_for_tests(root, base_view, staged, git_time);
    if (!changes) return std::move(changes).error();
    change_set.root = std::move(changes->top);
    change_set.changed_files = std::move(changes->changed);
    // One reason stands for any number of deleted files.
    if (!changes->deleted.empty()) change_set.reasons.emplace_back(kDeletedReason);
  }
  // Runs after both branches, so named paths are checked for manifests too.
  for (const std::string& path : change_set.changed_files) {
    if (std::optional<std::string_view> reason = manifest_change_reason(path)) change_set.reasons.emplace_back(*reason);
  }
  sort_unique_reasons(change_set.reasons);
  return change_set;
}

}  // namespace ravlet
