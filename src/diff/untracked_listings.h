#pragma once
// Git's list of untracked files, kept between the diff-scoped scans of one process. Listing
// them reads every directory of the working tree, the longest of Git's runs by far; between
// two scans of an agent's loop usually nothing it depends on has changed. A kept list is
// handed out again only when none of that has: every directory (which gains a new stamp when
// an entry is added, removed or renamed in it), every ".gitignore", the index, the other
// ignore files and Git's whole configuration.

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "diff/kept_per_top.h"
#include "git_files/user_git_environment.h"
#include "util/error.h"

namespace ravlet {

struct UntrackedListingsOptions {
  // A stamp this close to the time the listing was taken could still be shared by a change
  // made just after it (file systems stamp from a coarse clock; FAT to two seconds), so a
  // listing with such a stamp is not kept.
  std::chrono::nanoseconds settle{std::chrono::seconds(3)};
  // A larger working tree is listed by Git every time; its stamps would cost more to keep.
  std::size_t max_directories = 200'000;
};

class UntrackedListings {
 public:
  // `environment` says where the user's global excludes files are.
  explicit UntrackedListings(const UserGitEnvironment& environment, UntrackedListingsOptions options = {});
  ~UntrackedListings();
  UntrackedListings(const UntrackedListings&) = delete;
  UntrackedListings& operator=(const UntrackedListings&) = delete;

  // The list Git gives for the working tree whose top directory is `top`: the one kept from an
  // earlier call when nothing it depends on has changed since, else `list()`'s answer, kept for
  // the next call where it can be. `config` is `git config --null --list` as run there now; its
  // failure is the answer, as no scan goes on without it.
  Expected<std::string> listing(const std::string& top, std::shared_future<Expected<std::string>> config,
                                const std::function<Expected<std::string>()>& list);

  // How many calls handed out a kept list.
  std::size_t reused() const;

 private:
  struct Kept;

  UntrackedListingsOptions options_;
  bool environment_allows_;  // no GIT_DIR and the like moving the index or the work tree
  std::optional<std::string> home_;           // where Git expands "~/"
  std::vector<std::string> global_excludes_;  // the default global excludes files Git may read
  KeptPerTop<Kept> kept_;
};

}  // namespace ravlet
