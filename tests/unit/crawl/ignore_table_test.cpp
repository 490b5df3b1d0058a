// The walk's ignore decisions against Git's own: every pattern of a table of tricky ones, over
// one tree of tricky names, asked of `git check-ignore --no-index`, which counts a path below an
// ignored folder as ignored, as the walk does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/directory_walk.h"
#include "diff/git_repo.h"
#include "platform/process.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// Files of the tree, below its top; the folders on their way count as entries too.
constexpr std::string_view kFiles[] = {
    "a.py", "b.py", "m.py", "z.py", "0.py", "-.py", "].py", "[.py", "!.py", "#.py", "^.py", "_.py",
    "a b.py", "ab", "abc", "aXc", "a-c", "Abc.py", "bz.py", "foo/bar.py", "foo/baz/qux.py", "a/b.py",
    "a/b/c.py", "a/x/b/c.py", "x/a/b.py", "build/out.py", "src/build/lib.py", "src/keep.py", "docs/keep.py",
    "deep/a/b/c/d.py", "z/a.py",
#ifndef _WIN32
    // Names Windows cannot hold, or not beside a name that differs in case only.
    "\\.py", "*.py", "?.py", "sp ", "a\\b", "x/q?.py", "Z.py",
#endif
};

// Each a whole ignore file.
constexpr std::string_view kPatterns[] = {
    // Reversed and degenerate ranges: Git tests a range's first character on its own first.
    "[z-a].py", "[b-b].py", "[!z-a].py", "[^a-y].py", "[a-].py", "[-a].py", "[--0].py", "[]-a].py",
    "[\\]-a].py", "[a-\\z].py", "[\\a-c].py", "[a-c-z].py", "b[z-a].py", "[Z-a].py", "[z-a-c].py",
    // Classes, named and odd.
    "[[:alpha:]].py", "[[:digit:]].py", "[![:alpha:]].py", "[[:alpha:]-z].py", "[[:alpha].py", "[[:nope:]].py",
    "[[:upper:][:digit:]]*", "[[:].py", "[[::]].py", "[].py", "[]].py", "[!]].py", "[[].py", "[!].py", "[a",
    "[\\", "a[", "[[:alpha:]", "[!!].py", "[\\!].py",
    // Escapes.
    "\\#.py", "\\!.py", "a\\ b.py", "\\a.py", "a\\*", "\\[.py", "\\].py", "abc\\", "\\\\.py", "\\*.py", "\\?.py",
    "a\\/b.py", "a\\b",
    // Stars.
    "*", "*.py", "a*", "a**", "**", "**/c.py", "a/**", "a/**/c.py", "a/**/b.py", "**/b/*.py", "a**c", "***/c.py",
    "a/***/c.py", "*/b.py", "foo/*", "foo/**/", "**/", "/**/c.py", "**/**/c.py", "a/**b.py", "**a.py", "a/*/",
    "*/", "**/z", "deep/**/d.py", "deep/**/**/d.py", "a*/", "*c", "a**/b.py",
    // Question marks.
    "?.py", "??", "a?c", "?/b.py", "*/?",
    // Anchoring.
    "/a.py", "/foo", "foo/", "/foo/", "foo/bar.py", "/foo/bar.py", "bar.py", "b/c.py", "a/b", "build/", "/build/",
    "src/build", "/src/build", "b", "/b", "/", "//", ".", "./a.py", "a/./b.py", "a//b.py",
    // Trailing spaces and other blanks.
    "a.py ", "a.py\\ ", "a.py \\ ", "sp\\ ", "sp\\  ", "sp \\ ", "a.py\t", " a.py", "a.py  \\", "a.py\r",
    // Negation, with folders.
    "foo/\n!foo/bar.py", "foo/*\n!foo/bar.py", "*\n!*/\n!*.py", "*.py\n!a/**", "/*\n!/src/", "build\n!src/build",
    "a/\n!a/b/", "!", "!!.py", "*.py\n!\\!.py", "a/**\n!a/b/", "deep/*\n!deep/a\ndeep/a/*\n!deep/a/b",
    "*.py\n!/a.py", "!a.py\n*.py", "foo\n!foo/",
    // Comments.
    "#.py", " #.py", "\\#.py\n#a.py",
};

// Each pattern's folder of the tree, holding the pattern as its ignore file.
std::string folder_of(std::size_t pattern) { return "p" + std::to_string(pattern); }

struct Tree {
  std::set<std::string> folders;  // a folder sorts before what it holds
  std::set<std::string> files;
};

// The tree's files and the folders on their way, in every pattern's folder.
Tree tree_of_every_pattern() {
  Tree tree;
  for (std::size_t pattern = 0; pattern < std::size(kPatterns); ++pattern) {
    for (std::string_view file : kFiles) {
      std::string path = folder_of(pattern) + "/" + std::string(file);
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        tree.folders.insert(path.substr(0, slash));
      }
      tree.files.insert(std::move(path));
    }
  }
  return tree;
}

// A path as Git prints it: in double quotes with C escapes when it holds a quote, a backslash or
// a control character.
std::string unquoted(std::string_view line) {
  if (!line.starts_with('"')) return std::string(line);
  std::string path;
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == '\\' && i + 2 < line.size()) ++i;
    path += line[i];
  }
  return path;
}

// What Git ignores of `entries`, asked in runs whose command lines Windows still takes.
std::set<std::string> ignored_by_git(const std::string& top, const std::set<std::string>& entries) {
  std::set<std::string> ignored;
  for (auto next = entries.begin(); next != entries.end();) {
    platform::ProcessSpec spec;
    spec.program = "git";
    // The walk compares names as bytes; Git on Windows turns case-insensitive where it can.
    spec.args = {"-c", "core.ignoreCase=false", "-c", "core.quotePath=false", "check-ignore", "--no-index", "--"};
    spec.working_directory = top;
    for (std::size_t length = 0; next != entries.end() && length < 20'000; ++next) {
      spec.args.push_back(*next);
      length += next->size() + 3;
    }
    Expected<platform::ProcessResult> run = platform::run_process(spec);
    EXPECT_TRUE(run) << run.error().chain();
    if (!run) return {};
    // 1: nothing ignored.
    EXPECT_TRUE(run->exit_code == 0 || run->exit_code == 1) << run->stderr_bytes;
    std::string_view output = run->stdout_bytes;
    for (std::size_t end = output.find('\n'); end != std::string_view::npos; end = output.find('\n')) {
      ignored.insert(unquoted(output.substr(0, end)));
      output.remove_prefix(end + 1);
    }
  }
  return ignored;
}

class Collector : public WalkVisitor {
 public:
  Collector(const std::string& top, std::mutex& mutex, std::set<std::string>& seen)
      : top_(top), mutex_(mutex), seen_(seen) {}
  void visit(const WalkEntry& entry) override {
    if (entry.depth == 0) return;
    std::string path = path_below_root(entry.path, top_);
    std::lock_guard lock(mutex_);
    seen_.insert(std::move(path));
  }
  void visit_error(WalkError) override {}

 private:
  const std::string& top_;
  std::mutex& mutex_;
  std::set<std::string>& seen_;
};

// What the walk hands over of the tree, the ignore files left out.
std::set<std::string> walked(const std::string& top) {
  std::mutex mutex;
  std::set<std::string> seen;
  WalkOptions options;
  options.global_excludes_file = "";
  walk_tree(top, options, [&] { return std::make_unique<Collector>(top, mutex, seen); });
  std::erase_if(seen, [](const std::string& entry) { return entry.ends_with("/.gitignore"); });
  return seen;
}

TEST(IgnoreTable, TheWalkIgnoresWhatGitIgnores) {
  testing::isolate_git_from_the_host();
  testing::GitRepo repository;
  const Tree tree = tree_of_every_pattern();
  // Thousands of entries: each folder is made once, and files are only opened.
  for (const std::string& folder : tree.folders) std::filesystem::create_directory(repository / folder);
  for (const std::string& file : tree.files) std::ofstream(path_from_utf8(repository / file));
  for (std::size_t pattern = 0; pattern < std::size(kPatterns); ++pattern) {
    repository.write(folder_of(pattern) + "/.gitignore", std::string(kPatterns[pattern]) + "\n");
  }
  std::set<std::string> entries = tree.folders;
  entries.insert(tree.files.begin(), tree.files.end());
  const std::set<std::string> ignored = ignored_by_git(repository.path(), entries);
  const std::set<std::string> seen = walked(repository.path());
  for (const std::string& entry : entries) {
    const std::size_t pattern = std::stoul(entry.substr(1, entry.find('/') - 1));
    EXPECT_EQ(seen.contains(entry), !ignored.contains(entry))
        << "pattern \"" << kPatterns[pattern] << "\", entry \"" << entry.substr(entry.find('/') + 1) << "\": Git "
        << (ignored.contains(entry) ? "ignores" : "keeps") << " it";
  }
}

}  // namespace
}  // namespace ravlet
