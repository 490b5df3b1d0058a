#pragma once
// What one command or tool call knows about the root it scans, gathered once at its door and
// handed down instead of the root's text: the root, its configuration read once with the globs
// compiled, its Git branch looked up once, the time Git may take for all of the call, and what
// the environment says about scans.

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/load.h"
#include "crawl/directory_walk.h"
#include "diff/checked_out.h"
#include "diff/git_time_budget.h"
#include "diff/kept_git_answers.h"
#include "git_files/repository_top.h"
#include "git_files/user_git_environment.h"

namespace ravlet {

// What the environment says about scans, read where a command or the agent server starts.
struct ScanEnvironment {
  // RAVLET_ANALYSIS_CACHE as set; a switch position in it wins over the configuration.
  std::optional<std::string> analysis_cache;
  // Where Git keeps the user's files, for the crawl's global excludes file and for what the
  // agent server keeps of Git's answers.
  UserGitEnvironment user_git;
};

// The Git branch of a root and the commit HEAD names, looked up at most once: on the first ask,
// or on a thread of its own once started.
class BranchLookup {
 public:
  BranchLookup(std::string root, GitTimeBudget& git_time) : root_(std::move(root)), git_time_(git_time) {}

  // Git runs as a child for several milliseconds, which work started meanwhile covers.
  void start() const;
  // Nothing outside Git or on a detached head. Waits for a lookup already started.
  std::optional<std::string> get() const;
  // HEAD's commit as the same lookup saw it: nothing outside Git or before the first commit.
  std::optional<std::string> commit() const;

 private:
  CheckedOut checked_out() const;

  std::string root_;
  GitTimeBudget& git_time_;
  mutable std::mutex mutex_;
  mutable std::shared_future<CheckedOut> result_;
};

// How a scan reads the root it is given: in the platform's spelling, then as the file system names
// it (platform::stored_path), or as given where the system cannot name it. A path that reads the
// same names the root, however it is spelled.
std::string read_scan_root(std::string_view root);

// The folder that a scan started in `folder` is judged from as a project, as the gate judges its
// files: `folder` itself (as given) when it has a configuration of its own, is the top of its
// repository or lies in none; else, as the file system names them, the nearest folder above it
// with a configuration of its own below that top, else the top. The search goes up the folder's
// real path, so no link leads it out of the repository.
std::string project_root_of(const std::string& folder, UnsureGitEntry unsure);

class AnalysisCache;
class KeptBetweenScans;
namespace platform {
class WordArrayPool;
}  // namespace platform

class ScanContext {
 public:
  // Reads the configuration of `root` (as given, in the platform's spelling: every file name is
  // joined onto it). `kept`: what the agent server keeps between its scans; null on the command
  // line, which keeps nothing.
  ScanContext(std::string root, ScanEnvironment environment, KeptBetweenScans* kept);
  // One call that scans several roots: Git's runs for all of them take their time from
  // `git_time`, which outlives this context, so a Git that never answers costs the call one limit.
  ScanContext(std::string root, ScanEnvironment environment, KeptBetweenScans* kept, GitTimeBudget& git_time);
  // A configuration built by hand stands for both roads; its globs are compiled here. Nothing
  // kept between scans is reused.
  ScanContext(std::string root, ConfigLoad config, ScanEnvironment environment);

  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;

  const std::string& root() const { return root_; }
  // The root as the file system names it (platform::stored_path), or as given where the system
  // cannot name it: what module names are formed from.
  const std::string& stored_root() const { return stored_root_; }
  const RootConfig& config() const { return config_; }
  const BranchLookup& branch() const { return branch_; }
  // Every Git run of the call takes its time from this, whichever query or thread runs it.
  GitTimeBudget& git_time() const { return git_time_; }
  const ScanEnvironment& environment() const { return environment_; }
  // What a scan of this root reuses of what the server keeps between scans: its parsed files
  // and Git's answers, where the server keeps them and the environment or the configuration
  // turns the analysis cache on; else nothing, and the scan parses every file and asks Git
  // afresh. Decided once, here, for every scan and query of the context.
  AnalysisCache* analysis_cache() const;
  KeptGitAnswers kept_git_answers() const;
  // The server's pool of the duplication search's large arrays, whatever the analysis cache
  // says: reusing memory changes no answer. Null on the command line.
  platform::WordArrayPool* word_arrays() const;
  // How this root's crawls walk the tree.
  WalkOptions walk_options() const;
  // The root's pyproject.toml, read at most once: by the loading of the configuration when no
  // ravlet.toml stands beside it, else on the first ask.
  const PyprojectRead& pyproject() const;

 private:
  // Null: the context's own time budget.
  ScanContext(std::string root, ScanEnvironment environment, KeptBetweenScans* kept, GitTimeBudget* shared_git_time);

  std::string root_;
  std::string stored_root_;
  RootConfig config_;
  mutable GitTimeBudget own_git_time_;
  GitTimeBudget& git_time_;
  BranchLookup branch_;
  ScanEnvironment environment_;
  KeptBetweenScans* kept_ = nullptr;
  KeptBetweenScans* reused_ = nullptr;  // null: nothing kept is reused
  mutable std::once_flag pyproject_read_;
  mutable std::optional<PyprojectRead> pyproject_;
};

}  // namespace ravlet
