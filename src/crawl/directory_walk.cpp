/*
 * Walks a directory tree on several threads and hands each entry that survives the hidden-name
 * rule and the ignore rules, and each problem met, to a visitor of the calling thread. WalkError
 * builds nested errors (a path, a line number or a depth around an inner error, or several
 * together) and display renders them as one text. Walker::run checks the root first, builds the
 * chain of DirectoryRules for the directories above it, then runs walk_directory for the root
 * inside a TBB arena, where each directory found is fed back as new work. Every directory's rules
 * point to its parent's, and decide walks that chain for each entry. Visitors are made on demand,
 * one per thread, through the caller's factory.
 */
#include "crawl/directory_walk.h"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/core.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for_each.h>
#include <oneapi/tbb/task_arena.h>

#include "crawl/ignore_rules.h"
#include "git_files/repository_folders.h"
#include "git_files/repository_top.h"
#include "git_files/user_files.h"
#include "util/path_components.h"

namespace ravlet {

// Several errors at once; display joins them with newlines, in the order given.
WalkError WalkError::partial(std::vector<WalkError> errors) {
  WalkError error(Kind::partial);
  error.inner_ = std::move(errors);
  return error;
}

// The line number and the depth share number_; each wrapper keeps exactly one inner error.
WalkError WalkError::with_line_number(std::uint64_t line, WalkError inner) {
  WalkError error(Kind::with_line_number);
  error.number_ = line;
  error.inner_.push_back(std::move(inner));
  return error;
}

WalkError WalkError::with_path(std::string path, WalkError inner) {
  WalkError error(Kind::with_path);
  error.path_ = std::move(path);
  error.inner_.push_back(std::move(inner));
  return error;
}

// The depth is stored but display leaves it out.
WalkError WalkError::with_depth(std::size_t depth, WalkError inner) {
  WalkError error(Kind::with_depth);
  error.number_ = depth;
  error.inner_.push_back(std::move(inner));
  return error;
}

// The ancestor is held in text_ and the child in path_; display names the child first.
WalkError WalkError::loop(std::string ancestor, std::string child) {
  WalkError error(Kind::loop);
  error.text_ = std::move(ancestor);
  error.path_ = std::move(child);
  return error;
}

// Only the cause's chain text is kept, not the Error itself.
WalkError WalkError::io(Error cause) {
  WalkError error(Kind::io);
  error.text_ = cause.chain();
  return error;
}

WalkError WalkError::glob(std::string glob, std::string message) {
  WalkError error(Kind::glob);
  error.text_ = std::move(glob);
  error.message_ = std::move(message);
  return error;
}

std::string WalkError::display() const {
  switch (kind_) {
    case Kind::partial: {
      std::string text;
      for (const WalkError& error : inner_) {
        if (!text.empty()) text.push_back('\n');
        text += error.display();
      }
      return text;
    }
    case Kind::with_line_number: return fmt::format("line {}: {}", number_, inner_.front().display());
    case Kind::with_path: return fmt::format("{}: {}", path_, inner_.front().display());
    case Kind::with_depth: return inner_.front().display();
    case Kind::loop: return fmt::format("file system loop found: {} points to an ancestor {}", path_, text_);
    case Kind::io: return text_;
    case Kind::glob: return fmt::format("error parsing glob '{}': {}", text_, message_);
  }
  // Reached only when kind_ holds a value outside the enumeration.
  return {};
}

namespace {

using platform::FileType;
using RulesHandle = std::shared_ptr<const IgnoreRules>;

constexpr std::string_view kDotIgnore = ".ignore";
constexpr std::string_view kGitIgnore = ".gitignore";
constexpr std::string_view kDotGit = ".git";

// One per repository, shared by the rules of every directory inside it.
struct Repository {
  std::size_t top_depth = 0;  // absolute components of the repository's top directory
  RulesHandle info_exclude;
};

// The ignore rules in force for one directory's entries. Immutable once built and shared by
// the directory's subdirectories, so the chain up to the file-system root is never copied.
struct DirectoryRules {
  std::shared_ptr<const DirectoryRules> parent;
  std::size_t base_depth = 0;  // absolute components of this directory
  RulesHandle dot_ignore;
  RulesHandle git_ignore;
  std::shared_ptr<const Repository> repository;  // the enclosing repository, if any
  bool repository_top = false;                    // Git rules of outer directories stop here
};

struct DirectoryWork {
  std::string path;
  std::size_t relative_offset = 0;  // where the part below the root starts in `path`
  std::size_t depth = 0;
  std::shared_ptr<const DirectoryRules> parent_rules;
};

// The named components of `text`, the file-system root left out.
void append_components(std::string_view text, std::vector<std::string_view>& components) {
  // Components that start with a separator (the file-system root) are dropped, so "/home/u" gives
  // "home" and "u".
  for (std::string_view component : path_components(text)) {
    if (!is_path_separator(component.front())) components.push_back(component);
  }
}

// Hidden names include ".git", ".gitignore" and ".ignore" themselves, so none of them is ever
// reported or descended.
bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// An entry's components from the file-system root joined by "/", the form ignore rules match:
// each ignore file sees the part below its own directory. Joined only when some ignore file asks,
// the directory's part once per directory; most trees have no rules for most entries.
class EntryPath {
 public:
  // `directory` must outlive this.
  explicit EntryPath(std::span<const std::string_view> directory) : directory_(directory) {}

  // Only the name part is rebuilt on the next call to below; the directory part built earlier is
  // kept.
  void set_name(std::string_view name) {
    name_ = name;
    name_joined_ = false;
  }

  // The path below the first `depth` components.
  std::string_view below(std::size_t depth) {
    // The first call joins the directory part once and records where each component starts; the
    // last offset is where the entry's name begins.
    if (starts_.empty()) {
      for (std::string_view component : directory_) {
        starts_.push_back(text_.size());
        text_ += component;
        text_ += '/';
      }
      starts_.push_back(text_.size());
    }
    // With directory {"home", "u", "proj"} and name "a.py" the text is "home/u/proj/a.py" and
    // starts is {0, 5, 7, 12}, so below(2) is "proj/a.py" and below(3) is "a.py".
    if (!name_joined_) {
      text_.resize(starts_.back());
      text_ += name_;
      name_joined_ = true;
    }
    // depth may be at most the directory's component count.
    return std::string_view(text_).substr(starts_[depth]);
  }

 private:
  std::span<const std::string_view> directory_;
  std::string_view name_;
  bool name_joined_ = false;
  std::string text_;
  std::vector<std::size_t> starts_;  // where each component starts; the last one is the entry's name
};

class Walker {
 public:
  Walker(const std::string& root, const WalkOptions& options,
         const std::function<std::unique_ptr<WalkVisitor>()>& make_visitor)
      : root_(root),
        options_(options),
        visitors_([&make_visitor] { return make_visitor(); }) {}

  void run() {
    auto root_type = platform::file_type(root_, true);
    if (!root_type) {
      // A root that cannot be resolved is reported once and nothing is visited.
      visitor().visit_error(WalkError::with_path(root_, WalkError::io(std::move(root_type).error())));
      return;
    }
    // A root that is not a directory is reported as a single entry at depth 0, with its own type
    // (a link stays a link) when that can be read.
    if (*root_type != FileType::directory) {
      auto own_type = platform::file_type(root_, false);
      visitor().visit(WalkEntry{root_, own_type ? *own_type : *root_type, 0});
      return;
    }

    std::shared_ptr<const DirectoryRules> ancestors = load_ancestor_rules();
    // Zero threads means the machine's default concurrency, capped at 12, and at least 1 when that
    // is unknown.
    unsigned threads = options_.threads;
    if (threads == 0) {
      int available = tbb::info::default_concurrency();
      threads = available > 0 ? static_cast<unsigned>(std::min(available, 12)) : 1;
    }
    // The arena bounds how many threads parallel_for_each may use for the whole walk.
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute([&] {
      std::vector<DirectoryWork> start;
      // The relative part of the root itself is empty, since its offset is the root's length.
      start.push_back(DirectoryWork{root_, root_.size(), 0, std::move(ancestors)});
      tbb::parallel_for_each(start.begin(), start.end(),
                             [this](const DirectoryWork& work, tbb::feeder<DirectoryWork>& feeder) {
                               walk_directory(work, feeder);
                             });
    });
  }

 private:
  WalkVisitor& visitor() {
    // The first call on a thread makes that thread's visitor through the factory; later calls on
    // it reuse the same one.
    std::unique_ptr<WalkVisitor>& local = visitors_.local();
    return *local;
  }

  // Rules of one ignore file; nothing when it is absent, unreadable or empty. Problems go to
  // the visitor: a bad line is reported, the rest of the file still applies.
  RulesHandle load_rules(const std::string& path) {
    // A missing file is silently no rules; any other read failure is reported to the visitor.
    auto text = platform::read_regular_file(path);
    if (!text) {
      if (!text.error().is_not_found()) {
        visitor().visit_error(WalkError::with_path(path, WalkError::io(std::move(text).error())));
      }
      return nullptr;
    }
    std::vector<IgnoreLineError> line_errors;
    auto rules = std::make_shared<IgnoreRules>(IgnoreRules::parse(*text, &line_errors));
    if (!line_errors.empty()) {
      std::vector<WalkError> errors;
      for (IgnoreLineError& line_error : line_errors) {
        errors.push_back(WalkError::with_line_number(
            line_error.line, WalkError::glob(std::move(line_error.glob), std::move(line_error.message))));
      }
      // A single bad line is reported on its own, several are wrapped in one partial error.
      WalkError inner = errors.size() == 1 ? std::move(errors.front()) : WalkError::partial(std::move(errors));
      visitor().visit_error(WalkError::with_path(path, std::move(inner)));
    }
    // Empty rules are dropped so decide skips the level entirely.
    if (rules->empty()) return nullptr;
    return rules;
  }

  std::shared_ptr<const Repository> open_repository(const std::string& top, std::size_t top_depth) {
    auto repository = std::make_shared<Repository>();
    repository->top_depth = top_depth;
    // Without the repository's Git directories the repository has no info/exclude rules.
    if (auto git = find_git_directories(top)) repository->info_exclude = load_rules(info_exclude_file(*git));
    return repository;
  }

  // The rules of the directories above the root, and where the root's repository starts.
  std::shared_ptr<const DirectoryRules> load_ancestor_rules() {
    // An explicit global excludes path that is empty turns global excludes off; with none given,
    // the file is looked up through the user's Git settings.
    if (options_.global_excludes_file) {
      if (!options_.global_excludes_file->empty()) global_excludes_ = load_rules(*options_.global_excludes_file);
    } else if (auto file = find_global_excludes_file(options_.user_git)) {
      global_excludes_ = load_rules(*file);
    }

    auto absolute = platform::absolute_path(root_);
    // Without an absolute root the walk still runs, but with no rules above the root and no
    // repository for it.
    if (!absolute) {
      visitor().visit_error(WalkError::with_path(root_, WalkError::io(std::move(absolute).error())));
      return nullptr;
    }
    root_absolute_ = std::move(*absolute);
    append_components(root_absolute_, root_components_);

    // Directory texts from the file-system root down to the scan root. "/" is a directory of its
    // own; a drive ("C:") or a verbatim prefix ("\\?\") only starts the first one.
    std::vector<std::string> directories;
    std::string prefix;
    const std::vector<std::string_view> all = path_components(root_absolute_);
    // A prefix that is a separator ("/") becomes a directory of its own unless it is a verbatim
    // prefix.
    if (!all.empty() && is_path_separator(all.front().front())) prefix = all.front();
    if (!prefix.empty() && !is_verbatim_path(prefix)) directories.push_back(prefix);
    for (std::string_view component : root_components_) {
      prefix = append_path(prefix, component);
      directories.push_back(prefix);
    }
    // For "/home/u/proj" the components are {home, u, proj} and the directories {"/", "/home",
    // "/home/u", "/home/u/proj"}, so first_depth is 3 + 1 - 4 = 0.
    std::size_t first_depth = root_components_.size() + 1 - directories.size();

    // The repository top, the root included: the search's answer is one of `directories`, the one
    // with as many components.
    std::optional<std::size_t> top;
    std::optional<std::string> found;
    if (!directories.empty()) found = enclosing_repository_top(directories.back(), UnsureGitEntry::passed_over);
    for (std::size_t i = 0; found && !top && i < directories.size(); ++i) {
      // Matched by component count, since the search may spell the top differently from the texts
      // built here.
      if (path_component_count(directories[i]) == path_component_count(*found)) top = i;
    }
    if (top) root_repository_ = open_repository(directories[*top], first_depth + *top);
    // True only when the repository top is the scan root itself.
    root_is_repository_top_ = top && *top + 1 == directories.size();

    std::shared_ptr<const DirectoryRules> chain;
    // The last directory is the root, whose rules walk_directory builds from its own listing at
    // depth 0.
    for (std::size_t i = 0; i + 1 < directories.size(); ++i) {
      auto rules = std::make_shared<DirectoryRules>();
      rules->parent = chain;
      rules->base_depth = first_depth + i;
      rules->dot_ignore = load_rules(append_path(directories[i], kDotIgnore));
      // A .gitignore counts only at or below the repository top.
      if (top && i >= *top) {
        rules->repository = root_repository_;
        rules->repository_top = i == *top;
        rules->git_ignore = load_rules(append_path(directories[i], kGitIgnore));
      }
      chain = std::move(rules);
    }
    return chain;
  }

  // The order is every .ignore nearest first, then each .gitignore nearest first up to the
  // repository top, then info/exclude, then the global excludes; the first answer other than none
  // wins, so a nearer file's whitelist beats a farther ignore.
  IgnoreMatch decide(const DirectoryRules& rules, EntryPath& entry, bool is_directory) const {
    for (const DirectoryRules* level = &rules; level != nullptr; level = level->parent.get()) {
      if (!level->dot_ignore) continue;
      IgnoreMatch match = level->dot_ignore->match(entry.below(level->base_depth), is_directory);
      if (match != IgnoreMatch::none) return match;
    }
    const Repository* repository = rules.repository.get();
    if (repository == nullptr) return IgnoreMatch::none;
    for (const DirectoryRules* level = &rules; level != nullptr; level = level->parent.get()) {
      if (level->git_ignore) {
        IgnoreMatch match = level->git_ignore->match(entry.below(level->base_depth), is_directory);
        if (match != IgnoreMatch::none) return match;
      }
      // Outer repositories' .gitignore files never apply inside an inner one.
      if (level->repository_top) break;
    }
    const std::string_view in_repository = entry.below(repository->top_depth);
    if (repository->info_exclude) {
      IgnoreMatch match = repository->info_exclude->match(in_repository, is_directory);
      if (match != IgnoreMatch::none) return match;
    }
    if (global_excludes_) return global_excludes_->match(in_repository, is_directory);
    return IgnoreMatch::none;
  }

  void walk_directory(const DirectoryWork& work, tbb::feeder<DirectoryWork>& feeder) {
    WalkVisitor& sink = visitor();
    // The root is reported as a directory entry before its contents.
    if (work.depth == 0) {
      sink.visit(WalkEntry{work.path, FileType::directory, 0});
    }
    auto listing = platform::list_directory(work.path);
    if (!listing) {
      sink.visit_error(WalkError::with_depth(
          work.depth, WalkError::with_path(work.path, WalkError::io(std::move(listing).error()))));
      return;
    }

    // The listing is scanned for these names first, to decide whether this directory needs rules
    // of its own.
    bool has_dot_ignore = false;
    bool has_git_ignore = false;
    bool has_dot_git = false;
    for (const platform::DirectoryEntry& entry : *listing) {
      has_dot_ignore |= entry.name == kDotIgnore;
      has_git_ignore |= entry.name == kGitIgnore;
      has_dot_git |= entry.name == kDotGit;
    }

    // Components of this directory counted from the file-system root.
    std::vector<std::string_view> components(root_components_);
    std::string_view relative = std::string_view(work.path).substr(work.relative_offset);
    append_components(relative, components);
    EntryPath entry_path(components);

    std::shared_ptr<const DirectoryRules> shared_rules;
    // Sharing the parent's rules keeps the chain as long as the number of directories with rule
    // files, not the depth.
    if (work.depth > 0 && !has_dot_ignore && !has_git_ignore && !has_dot_git) {
      // Nothing new here: the parent's rules apply unchanged, and the chain stays short.
      shared_rules = work.parent_rules;
    } else {
      auto rules = std::make_shared<DirectoryRules>();
      rules->parent = work.parent_rules;
      rules->base_depth = components.size();
      // The root takes its repository from the ancestor search rather than from a .git in its
      // listing, which covers a root inside a repository.
      if (work.depth == 0) {
        rules->repository = root_repository_;
        rules->repository_top = root_is_repository_top_;
      } else if (has_dot_git) {
        rules->repository = open_repository(work.path, components.size());
        rules->repository_top = true;
      } else {
        rules->repository = work.parent_rules->repository;
      }
      if (has_dot_ignore) rules->dot_ignore = load_rules(append_path(work.path, kDotIgnore));
      // A .gitignore outside any repository is ignored.
      if (has_git_ignore && rules->repository) rules->git_ignore = load_rules(append_path(work.path, kGitIgnore));
      shared_rules = std::move(rules);
    }

    for (platform::DirectoryEntry& entry : *listing) {
      // Hidden entries are skipped before any rule is asked, so a hidden directory is never
      // descended.
      if (is_hidden(entry.name)) continue;
      std::string path = append_path(work.path, entry.name);
      FileType type = entry.type;
      if (type == FileType::unknown) {
        // An unknown type is resolved without following links.
        auto found = platform::file_type(path, false);
        if (!found) {
          sink.visit_error(WalkError::with_depth(
              work.depth + 1, WalkError::with_path(path, WalkError::io(std::move(found).error()))));
          continue;
        }
        type = *found;
      }
      bool is_directory = type == FileType::directory;
      entry_path.set_name(entry.name);
      // Both none and a whitelist match keep the entry.
      if (decide(*shared_rules, entry_path, is_directory) == IgnoreMatch::ignore) continue;

      // A root given with a trailing "/" keeps it; the relative part starts after the separator.
      std::size_t relative_offset = work.depth == 0 ? path.size() - entry.name.size() : work.relative_offset;
      // Entries of different directories reach their visitors on different threads in no fixed
      // order.
      sink.visit(WalkEntry{path, type, work.depth + 1});
      if (is_directory) {
        feeder.add(DirectoryWork{std::move(path), relative_offset, work.depth + 1, shared_rules});
      }
    }
  }

  const std::string& root_;
  const WalkOptions& options_;
  // Each thread's visitor, made on first use by that thread.
  tbb::enumerable_thread_specific<std::unique_ptr<WalkVisitor>> visitors_;

  std::string root_absolute_;
  // These views point into root_absolute_, which must not change once they are taken.
  std::vector<std::string_view> root_components_;  // views into root_absolute_
  std::shared_ptr<const Repository> root_repository_;
  bool root_is_repository_top_ = false;
  RulesHandle global_excludes_;
};

}  // namespace

void walk_tree(const std::string& root, const WalkOptions& options,
               const std::function<std::unique_ptr<WalkVisitor>()>& make_visitor) {
  // The call returns only after every fed directory has been walked, because parallel_for_each
  // waits for all of its work.
  Walker walker(root, options, make_visitor);
  walker.run();
}

}  // namespace ravlet
