#include "diff/untracked_listings.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "diff/file_contents.h"
#include "diff/repository_marks.h"
#include "git_files/repository_folders.h"
#include "git_files/user_files.h"
#include "platform/clock.h"
#include "platform/dir.h"
#include "platform/path_status.h"
#include "util/path_components.h"

namespace ravlet {
namespace listing_state {

// What Git sees of one directory when it lists untracked files: the name and kind of each entry.
struct Directory {
  platform::EntryStamp stamp;
  std::int64_t stamped_at = 0;  // when `stamp` was taken, on the Unix clock
  std::string entries;          // sorted, each as its kind, its name and a NUL
  std::vector<std::string> subdirectories;
  bool has_gitignore = false;
};

// Every directory below a top directory except Git's own, by path. Directories Git skips as
// ignored are kept too, which costs stamps only.
using Tree = std::map<std::string, Directory>;

}  // namespace listing_state

namespace {

using listing_state::Directory;
using listing_state::Tree;

char kind_mark(platform::FileType type) { return static_cast<char>('a' + static_cast<int>(type)); }

// The stamp is taken before the entries are read, so an entry added after the read shows in
// the next stamp. Nothing when the directory is gone or cannot be read whole.
std::optional<Directory> read_directory(const std::string& path) {
  Directory directory;
  directory.stamped_at = platform::unix_nanoseconds();
  std::optional<platform::EntryStamp> stamp = platform::entry_stamp(path, false);
  if (!stamp || !stamp->directory) return std::nullopt;
  directory.stamp = *stamp;
  Expected<std::vector<platform::DirectoryEntry>> entries = platform::list_directory(path);
  if (!entries) return std::nullopt;
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const platform::DirectoryEntry& entry : *entries) {
    if (entry.type == platform::FileType::unknown) return std::nullopt;
    directory.entries += kind_mark(entry.type);
    directory.entries += entry.name;
    directory.entries += '\0';
    // Git reads no ignore file through a link; its kind is among the entries all the same.
    if (entry.name == ".gitignore" && entry.type == platform::FileType::regular) directory.has_gitignore = true;
    if (entry.type == platform::FileType::directory && entry.name != ".git") {
      directory.subdirectories.push_back(entry.name);
    }
  }
  return directory;
}

// Adds `path` and everything below it; false when some part cannot be read or the tree grows
// past `max_directories`.
bool add_tree(Tree& tree, const std::string& path, std::size_t max_directories) {
  std::vector<std::string> pending = {path};
  while (!pending.empty()) {
    std::string next = std::move(pending.back());
    pending.pop_back();
    if (tree.size() >= max_directories) return false;
    std::optional<Directory> directory = read_directory(next);
    if (!directory) return false;
    for (const std::string& name : directory->subdirectories) pending.push_back(append_path(next, name));
    tree.insert_or_assign(std::move(next), std::move(*directory));
  }
  return true;
}

void erase_tree(Tree& tree, const std::string& path) {
  tree.erase(path);
  const std::string prefix = path + '/';
  for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix);) it = tree.erase(it);
}

// A stamp written within `settle` before it was taken may be shared by a change made just
// after, in the same tick of the file system's clock, so such a directory is read again.
bool trusted(const Directory& directory, const platform::EntryStamp& now, std::chrono::nanoseconds settle) {
  const std::int64_t limit = directory.stamped_at - settle.count();
  return now == directory.stamp && directory.stamp.modified_ns < limit && directory.stamp.changed_ns < limit;
}

struct Refresh {
  bool usable = true;    // false: start over with a whole walk
  bool changed = false;  // some directory's entries differ
};

// Brings `tree` up to date: every directory whose stamp moved, or is too recent to trust, is
// read again, and the directories it gained or lost are added or dropped.
Refresh refresh_tree(Tree& tree, std::chrono::nanoseconds settle, std::size_t max_directories) {
  // Each directory read again, by path; nothing when it is gone. Taken before the tree changes.
  std::vector<std::pair<std::string, std::optional<Directory>>> reread;
  for (const auto& [path, directory] : tree) {
    std::optional<platform::EntryStamp> now = platform::entry_stamp(path, false);
    if (now && trusted(directory, *now, settle)) continue;
    reread.emplace_back(path, read_directory(path));
  }

  Refresh refresh;
  std::vector<std::string> vanished;
  // In path order, so a directory is settled before what lies below it.
  for (auto& [path, fresh] : reread) {
    auto entry = tree.find(path);
    if (entry == tree.end()) continue;  // dropped with a parent that lost it
    if (!fresh) {
      vanished.push_back(path);
      refresh.changed = true;
      continue;
    }
    Directory& old = entry->second;
    if (fresh->entries != old.entries) {
      refresh.changed = true;
      for (const std::string& name : old.subdirectories) {
        if (std::find(fresh->subdirectories.begin(), fresh->subdirectories.end(), name) ==
            fresh->subdirectories.end()) {
          erase_tree(tree, append_path(path, name));
        }
      }
      for (const std::string& name : fresh->subdirectories) {
        if (std::find(old.subdirectories.begin(), old.subdirectories.end(), name) == old.subdirectories.end() &&
            !add_tree(tree, append_path(path, name), max_directories)) {
          refresh.usable = false;
          return refresh;
        }
      }
    }
    entry = tree.find(path);
    if (entry != tree.end()) entry->second = std::move(*fresh);
  }
  // A directory gone while its parent still names it is a tree changing under our feet.
  for (const std::string& path : vanished) {
    if (tree.contains(path)) refresh.usable = false;
  }
  return refresh;
}

std::vector<std::string> gitignore_files(const Tree& tree) {
  std::vector<std::string> files;
  for (const auto& [path, directory] : tree) {
    if (directory.has_gitignore) files.push_back(append_path(path, ".gitignore"));
  }
  return files;
}

}  // namespace

struct UntrackedListings::Kept {
  std::string top;
  // What made Git take the top's ".git" for the repository: with these unchanged, a listing
  // kept where Git worked from another top (passing by a ".git" that is none) stays unused.
  std::vector<FileContent> marks;
  Tree tree;
  std::vector<FileContent> ignore_files;      // in the tree, then outside it
  std::optional<platform::EntryStamp> index;  // replaced whole by every write, never rewritten in place
  std::string config;
  std::string listing;
};

UntrackedListings::UntrackedListings(const UserGitEnvironment& environment, UntrackedListingsOptions options)
    : options_(options),
      environment_allows_(!environment_moves_repository(environment)),
      home_(non_empty(environment.home)),
      global_excludes_(possible_global_excludes_files(environment)) {}

UntrackedListings::~UntrackedListings() = default;

std::size_t UntrackedListings::reused() const { return kept_.reused(); }

Expected<std::string> UntrackedListings::listing(const std::string& top,
                                                 std::shared_future<Expected<std::string>> config,
                                                 const std::function<Expected<std::string>()>& list) {
  std::optional<GitDirectories> git;
  if (environment_allows_) git = find_git_directories(top);
  if (!git) return list();

  // Everything is read before Git starts listing, so a change made while it lists shows in
  // the next comparison.
  std::shared_ptr<const Kept> before = kept_.find(top);
  auto next = std::make_shared<Kept>();
  bool unchanged = false;
  bool usable = true;
  if (before) {
    next->tree = before->tree;
    Refresh refresh = refresh_tree(next->tree, options_.settle, options_.max_directories);
    usable = refresh.usable;
    unchanged = refresh.usable && !refresh.changed;
  }
  if (!before || !usable) {
    next->tree.clear();
    usable = add_tree(next->tree, top, options_.max_directories);
  }
  const Expected<std::string>& config_listed = config.get();
  if (!config_listed) {
    kept_.forget(top);
    return config_listed.error();
  }
  const std::string& config_now = *config_listed;
  std::optional<std::vector<std::string>> outside =
      ignore_files_outside_tree(top, config_now, *git, home_, global_excludes_);
  std::optional<std::vector<FileContent>> ignore_files;
  if (usable && outside) {
    std::vector<std::string> files = gitignore_files(next->tree);
    files.insert(files.end(), outside->begin(), outside->end());
    ignore_files = read_contents(files, OtherFiles::as_unread);
  }
  std::optional<std::vector<FileContent>> marks;
  if (ignore_files) marks = read_repository_marks(top, *git);
  if (!marks) {
    kept_.forget(top);
    return list();
  }
  next->top = top;
  next->marks = std::move(*marks);
  next->ignore_files = std::move(*ignore_files);
  next->index = platform::entry_stamp(append_path(git->git_dir, "index"), true);
  next->config = config_now;

  if (unchanged && next->marks == before->marks && next->ignore_files == before->ignore_files &&
      next->index == before->index && next->config == before->config) {
    next->listing = before->listing;
    kept_.keep(next);
    kept_.count_reuse();
    return next->listing;
  }
  Expected<std::string> listed = list();
  if (!listed) {
    kept_.forget(top);
    return listed;
  }
  next->listing = *listed;
  kept_.keep(std::move(next));
  return listed;
}

}  // namespace ravlet
