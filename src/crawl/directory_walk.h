#pragma once
// A parallel directory walker that honours ignore files the way Git does, skips hidden
// entries and never follows symbolic links below the root.
//
// Ignore sources, most decisive first: ".ignore" files (in every directory from the file-system
// root down), then ".gitignore" files, then the repository's "info/exclude", then the global
// excludes file. Within each kind of file the deepest directory decides first, and within one
// file the last matching line. The Git sources apply only inside a repository: a directory with
// a ".git" entry and everything below it, where a nested repository starts afresh.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_files/user_git_environment.h"
#include "platform/dir.h"
#include "util/error.h"

namespace ravlet {

// A problem met during a walk, kept as the tree of wrappers that located it.
class WalkError {
 public:
  enum class Kind : std::uint8_t { partial, with_line_number, with_path, with_depth, loop, io, glob };

  static WalkError partial(std::vector<WalkError> errors);
  static WalkError with_line_number(std::uint64_t line, WalkError inner);
  static WalkError with_path(std::string path, WalkError inner);
  static WalkError with_depth(std::size_t depth, WalkError inner);
  static WalkError loop(std::string ancestor, std::string child);
  static WalkError io(Error error);
  static WalkError glob(std::string glob, std::string message);

  Kind kind() const { return kind_; }
  // The members of a list, or the one error a wrapper holds.
  const std::vector<WalkError>& inner() const { return inner_; }
  // A path wrapper's path; a loop's child path.
  const std::string& path() const { return path_; }
  std::string display() const;

 private:
  explicit WalkError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t number_ = 0;  // line or depth
  std::string path_;
  std::string text_;  // loop ancestor, io chain, glob pattern
  std::string message_;
  std::vector<WalkError> inner_;
};

struct WalkEntry {
  std::string_view path;  // the root as given, joined with the path below it (util/path_components.h)
  platform::FileType type = platform::FileType::unknown;
  std::size_t depth = 0;  // 0 for the root
};

// Receives what one worker thread meets; a visitor is never shared between threads.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  virtual void visit(const WalkEntry& entry) = 0;
  virtual void visit_error(WalkError error) = 0;
};

struct WalkOptions {
  // Worker threads; 0 takes the available processors, at most 12.
  unsigned threads = 0;
  // The global Git excludes file: unset means the one the user's Git configuration names (found
  // from `user_git`), an empty text means none.
  std::optional<std::string> global_excludes_file;
  UserGitEnvironment user_git;
};

// Hands every entry under `root` that survives the hidden and ignore rules to a visitor,
// directories included; descends every such directory. A root that is not a directory is
// handed over alone. Returns once every worker is done; the visitors are destroyed by then.
void walk_tree(const std::string& root, const WalkOptions& options,
               const std::function<std::unique_ptr<WalkVisitor>()>& make_visitor);

}  // namespace ravlet
