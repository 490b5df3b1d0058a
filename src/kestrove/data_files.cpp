/*
 * Finds, for each changed data file, the code and tests that stand for its readers. Code files are
 * filed by folder in a FolderTree whose ids index the per-folder records. Each folder gets two
 * flags: a test somewhere below it, and a test directly in it. Each data file then walks the
 * folders above it from the deepest up to just below `top`, picking the folder read whole, the
 * __init__.py files on the way, and the folder whose tests cover it. Files that pick the same
 * three share one group.
 */
#include "kestrove/data_files.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "kestrove/folder_tree.h"
#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet {
namespace {

// `holds_more` decides where the upward walk stops: a folder holding only an __init__.py is passed
// through.
struct FolderCode {
  std::vector<std::string_view> files;
  std::optional<std::string_view> package_init;
  bool holds_more = false;  // code besides the __init__.py
};

// The folder that the first `count` components of `path` name, as a view into it.
std::string_view leading_components(std::string_view path, std::size_t count) {
  const std::vector<std::string_view> components = path_components(path);
  const std::string_view last = components[count - 1];
  // The subtraction needs `last` to point into `path`; for "a/b/c.txt" with count 2, `last` is "b"
  // and the result is "a/b".
  return path.substr(0, static_cast<std::size_t>(last.data() - path.data()) + last.size());
}

}  // namespace

std::vector<DataFileReaders> data_file_readers(std::span<const std::string> data_files,
                                               std::span<const std::string> code_files,
                                               std::span<const std::string> test_files, std::string_view top) {
  std::vector<DataFileReaders> groups;
  if (data_files.empty()) return groups;
  FolderTree folders;
  std::vector<FolderCode> code;
  for (const std::string& file : code_files) {
    std::optional<std::string_view> folder = parent_path(file);
    if (!folder) continue;
    const FolderTree::Folder id = folders.add_folder(*folder);
    // Grows the records whenever an id lies past their end.
    if (code.size() <= id) code.resize(folders.folder_count());
    FolderCode& held = code[id];
    held.files.push_back(file);
    if (final_component(file) == std::optional<std::string_view>("__init__.py")) {
      held.package_init = file;
    } else {
      held.holds_more = true;
    }
  }
  // Sized to the whole tree so each folder id indexes `code`.
  code.resize(folders.folder_count());
  // Which folders hold a test in their subtree.
  std::vector<bool> holds_tests(folders.folder_count(), false);
  for (const std::string& test : test_files) {
    for (FolderTree::Folder folder : folders.folders_above(test)) holds_tests[folder] = true;
  }
  // Which folders hold a test of their own.
  const std::unordered_set<std::string_view> tests(test_files.begin(), test_files.end());
  std::vector<bool> own_tests(folders.folder_count(), false);
  for (std::size_t folder = 0; folder < code.size(); ++folder) {
    own_tests[folder] = std::any_of(code[folder].files.begin(), code[folder].files.end(),
                                    [&](std::string_view file) { return tests.contains(file); });
  }

  // Index i of `above` has i + 1 components, so with top "repo" (depth 1) and file
  // repo/pkg/data/x.csv the loops below visit repo/pkg/data (index 2) and repo/pkg (index 1) but
  // never repo (index 0).
  const std::size_t top_depth = path_component_count(top);
  // (folder read whole, deepest folder read for its __init__.py, folder whose subtree's tests read
  // it) -> group
  std::map<std::tuple<FolderTree::Folder, FolderTree::Folder, FolderTree::Folder>, std::size_t> group_of;
  for (const std::string& file : data_files) {
    if (!path_starts_with(file, top)) continue;
    const std::vector<std::string_view> components = path_components(file);
    if (std::find(components.begin(), components.end(), "__pycache__") != components.end()) continue;
    const std::vector<FolderTree::Folder> above = folders.folders_above(file);
    // Index i of `above` is a folder of i + 1 components; those of the top folder and above it are
    // not read. `above.size()` stands for none.
    const std::size_t none = above.size();
    std::size_t whole = none;
    std::vector<std::string_view> inits;
    FolderTree::Folder deepest_init = 0;
    // Walking up from the deepest folder, the first one with code besides an __init__.py is read
    // whole and ends the walk; the __init__.py of each folder passed on the way is kept, the first
    // one found being the deepest.
    for (std::size_t index = above.size(); index-- > top_depth;) {
      const FolderCode& held = code[above[index]];
      if (held.holds_more) {
        whole = index;
        break;
      }
      if (held.package_init) {
        if (inits.empty()) deepest_init = above[index];
        inits.push_back(*held.package_init);
      }
    }
    // The folder whose tests read the file beside its modules: the one read whole, or the nearest
    // above it that holds tests of its own.
    std::size_t with_own_tests = none;
    // Starts at the folder read whole and goes up; with no such folder the start index equals
    // top_depth and the loop does not run.
    for (std::size_t index = whole == none ? top_depth : whole + 1; index-- > top_depth;) {
      if (own_tests[above[index]]) {
        with_own_tests = index;
        break;
      }
    }
    std::size_t below = with_own_tests;
    // Only when no folder had tests of its own: the nearest folder, from the one read whole or
    // else from the deepest, whose subtree holds a test.
    for (std::size_t index = std::min(whole + 1, above.size()); below == none && index-- > top_depth;) {
      if (holds_tests[above[index]]) below = index;
    }
    if (whole == none && inits.empty() && below == none) continue;
    const FolderTree::Folder whole_folder = whole == none ? 0 : above[whole];
    const FolderTree::Folder below_folder = below == none ? 0 : above[below];
    // A later file with the same triple joins the earlier group, which keeps the groups in the
    // order of their first file.
    auto [group, added] = group_of.try_emplace({whole_folder, deepest_init, below_folder}, groups.size());
    if (!added) {
      groups[group->second].data_files.push_back(file);
      continue;
    }
    std::vector<std::string_view> readers = inits;
    if (whole != none) {
      const std::vector<std::string_view>& files = code[whole_folder].files;
      readers.insert(readers.end(), files.begin(), files.end());
    }
    // When it is the folder read whole, its tests are already among its files.
    if (with_own_tests != none && with_own_tests != whole) {
      for (std::string_view held : code[above[with_own_tests]].files) {
        if (tests.contains(held)) readers.push_back(held);
      }
    }
    // Sorted by PathOrder so the binary_search below can find readers.
    std::sort(readers.begin(), readers.end(), PathOrder{});
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    std::vector<std::string> tests_below;
    if (below != none) {
      // Index `below` names a folder of below + 1 components, so this gives that folder's path as
      // a prefix of `file`.
      const std::string_view folder = leading_components(file, below + 1);
      for (const std::string& test : test_files) {
        if (path_starts_with(test, folder) && !std::binary_search(readers.begin(), readers.end(), test, PathOrder{})) {
          tests_below.push_back(test);
        }
      }
      std::sort(tests_below.begin(), tests_below.end(), PathOrder{});
    }
    groups.push_back(
        DataFileReaders{{file}, std::vector<std::string>(readers.begin(), readers.end()), std::move(tests_below)});
  }
  return groups;
}

}  // namespace ravlet
