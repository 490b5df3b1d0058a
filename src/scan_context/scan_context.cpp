/*
 * Gathers once what a scan knows of its root: two spellings of the root, its configuration, a Git
 * branch lookup drawing on the call's time budget, and which kept stores the scan may reuse. The
 * branch lookup keeps one shared future under a mutex, so start() and the first ask race for it
 * and only the first creates it. The pyproject.toml is read at most once.
 */
#include "scan_context/scan_context.h"

#include <utility>

#include "analysis_cache/analysis_cache.h"
#include "diff/git.h"
#include "platform/paths.h"
#include "scan_context/kept_between_scans.h"
#include "util/background.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"

namespace ravlet {

void BranchLookup::start() const {
  std::lock_guard lock(mutex_);
  if (result_.valid()) return;
  // Without a thread to spare, the first ask runs it.
  result_ = start_in_background([root = root_, &time = git_time_] { return ravlet::checked_out(root, time); }).share();
}

CheckedOut BranchLookup::checked_out() const {
  std::shared_future<CheckedOut> result;
  {
    std::lock_guard lock(mutex_);
    // Nothing started yet: the lookup becomes a deferred task, run on the thread of whichever
    // caller first waits on the shared future.
    if (!result_.valid()) {
      result_ = std::async(std::launch::deferred, [root = root_, &time = git_time_] {
                  return ravlet::checked_out(root, time);
                }).share();
    }
    // The future is copied out so the wait below happens after the lock is released and other
    // askers are not held up by it.
    result = result_;
  }
  return result.get();
}

std::optional<std::string> BranchLookup::get() const { return checked_out().branch; }

std::optional<std::string> BranchLookup::commit() const { return checked_out().commit; }

std::string read_scan_root(std::string_view root) {
  std::string spelled = platform_path_spelling(root);
  Expected<std::string> stored = platform::stored_path(spelled);
  return stored ? std::move(*stored) : spelled;
}

std::string project_root_of(const std::string& folder, UnsureGitEntry unsure) {
  // A folder with a configuration of its own is its own project root, whatever repository holds
  // it.
  if (has_own_configuration(path_from_utf8(folder))) return folder;
  Expected<std::string> real = platform::canonical_path(folder);
  if (!real) return folder;
  const std::optional<std::string> top = enclosing_repository_top(*real, unsure);
  // Outside any repository, or when the real path is the repository top itself or above it, the
  // folder is kept as given.
  if (!top || path_starts_with(*top, *real)) return folder;
  // Walks up the real path, checking for the top before each folder's configuration; for top /r
  // and real path /r/a/b, /r/a is returned if configured, else /r is.
  for (std::optional<std::string_view> above = parent_path(*real); above; above = parent_path(*above)) {
    if (path_starts_with(*top, *above)) return *top;
    if (has_own_configuration(path_from_utf8(*above))) return std::string(*above);
  }
  return folder;
}

ScanContext::ScanContext(std::string root, ScanEnvironment environment, KeptBetweenScans* kept)
    : ScanContext(std::move(root), std::move(environment), kept, nullptr) {}

ScanContext::ScanContext(std::string root, ScanEnvironment environment, KeptBetweenScans* kept,
                         GitTimeBudget& git_time)
    : ScanContext(std::move(root), std::move(environment), kept, &git_time) {}

// Members are built in declaration order, which this list relies on: stored_root_ and config_ read
// root_, branch_ reads git_time_, and reused_ reads config_ and environment_, so reuse needs both
// a non-null kept and an enabled analysis cache.
ScanContext::ScanContext(std::string root, ScanEnvironment environment, KeptBetweenScans* kept,
                         GitTimeBudget* shared_git_time)
    : root_(platform_path_spelling(root)),
      stored_root_(read_scan_root(root_)),
      config_(read_root_config(path_from_utf8(root_))),
      git_time_(shared_git_time != nullptr ? *shared_git_time : own_git_time_),
      branch_(root_, git_time_),
      environment_(std::move(environment)),
      kept_(kept),
      reused_(analysis_cache_enabled(config_.load.config, environment_.analysis_cache) ? kept : nullptr) {}

// kept_ and reused_ stay null here, so the scan gets no analysis cache, no kept Git answers and no
// word-array pool.
ScanContext::ScanContext(std::string root, ConfigLoad config, ScanEnvironment environment)
    : root_(platform_path_spelling(root)),
      stored_root_(read_scan_root(root_)),
      config_(RootConfig::built(std::move(config), path_from_utf8(root_))),
      git_time_(own_git_time_),
      branch_(root_, git_time_),
      environment_(std::move(environment)) {}

AnalysisCache* ScanContext::analysis_cache() const {
  return reused_ != nullptr ? &reused_->analysis_cache() : nullptr;
}

platform::WordArrayPool* ScanContext::word_arrays() const {
  return kept_ != nullptr ? &kept_->word_arrays() : nullptr;
}

KeptGitAnswers ScanContext::kept_git_answers() const {
  return reused_ != nullptr ? reused_->git_answers() : kNothingKept;
}

const PyprojectRead& ScanContext::pyproject() const {
  if (config_.load.pyproject) return *config_.load.pyproject;
  // call_once makes concurrent first asks read the file once and all return the same value.
  std::call_once(pyproject_read_, [this] { pyproject_ = read_pyproject(path_from_utf8(root_)); });
  return *pyproject_;
}

WalkOptions ScanContext::walk_options() const {
  WalkOptions options;
  options.user_git = environment_.user_git;
  return options;
}

}  // namespace ravlet
