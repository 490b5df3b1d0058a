#pragma once
// What the agent server keeps between its scans: the parsed files of the repositories scanned
// last, Git's configuration and untracked list per top directory, and the large arrays of the
// duplication search. The server's state owns
// the one set and hands it down with each scan's context, so two servers in one process share
// none of it; the command line keeps nothing between scans.

#include <memory>

#include "diff/kept_git_answers.h"
#include "git_files/user_git_environment.h"

namespace ravlet {

class AnalysisCache;

namespace platform {
class WordArrayPool;
}  // namespace platform

class KeptBetweenScans {
 public:
  // `environment` says where Git's files outside the repositories are.
  explicit KeptBetweenScans(const UserGitEnvironment& environment);
  ~KeptBetweenScans();
  KeptBetweenScans(const KeptBetweenScans&) = delete;
  KeptBetweenScans& operator=(const KeptBetweenScans&) = delete;

  AnalysisCache& analysis_cache() const { return *analysis_cache_; }
  KeptGitAnswers git_answers() const { return KeptGitAnswers{untracked_listings_.get(), configurations_.get()}; }
  platform::WordArrayPool& word_arrays() const { return *word_arrays_; }

 private:
  std::unique_ptr<AnalysisCache> analysis_cache_;
  std::unique_ptr<KeptConfigurations> configurations_;
  std::unique_ptr<UntrackedListings> untracked_listings_;
  std::unique_ptr<platform::WordArrayPool> word_arrays_;
};

}  // namespace ravlet
