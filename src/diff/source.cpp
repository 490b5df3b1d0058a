#include "diff/source.h"

#include <algorithm>

#include <fmt/format.h>

#include "diff/git.h"
#include "git_files/repository_top.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/paths.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kStdinMarker = "-";
constexpr std::string_view kUtf32 = "the diff is UTF-32 text; write it as UTF-8";
constexpr std::string_view kUnmarkedWideText =
    "the diff starts with a NUL byte, as UTF-16 or UTF-32 without a byte order mark does; write it as UTF-8";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::string_view kUtf32LittleEndianMark{"\xFF\xFE\0\0", 4};
constexpr std::string_view kUtf32BigEndianMark{"\0\0\xFE\xFF", 4};

// The diff as Git wrote it, or as a shell saved it: past a UTF-8 byte order mark, and UTF-16 with
// its mark decoded. The rest are bytes, not text: a changed file's lines are what the file holds,
// and only the names in the headers are ever read, as bytes, as the crawl reads names.
Expected<std::string> diff_bytes(Expected<std::string> bytes) {
  if (!bytes) return bytes;
  std::string_view text = *bytes;
  if (text.starts_with(kUtf32LittleEndianMark) || text.starts_with(kUtf32BigEndianMark)) {
    return Error(std::string(kUtf32));
  }
  if (text.starts_with(kUtf8ByteOrderMark)) {
    bytes->erase(0, kUtf8ByteOrderMark.size());
    return bytes;
  }
  if (text.starts_with(kUtf16LittleEndianMark)) {
    return utf16_to_utf8_lossy(text.substr(kUtf16LittleEndianMark.size()), ByteOrder::little_endian);
  }
  if (text.starts_with(kUtf16BigEndianMark)) {
    return utf16_to_utf8_lossy(text.substr(kUtf16BigEndianMark.size()), ByteOrder::big_endian);
  }
  // No text Git writes starts so; read as bytes, it would name no file and narrow to nothing.
  if (text.substr(0, 2).find('\0') != std::string_view::npos) return Error(std::string(kUnmarkedWideText));
  return bytes;
}

DiffLoad failed(std::optional<std::string> file, std::string message) {
  DiffLoad load;
  load.issues.push_back(Diagnostic{Stage::diff, std::move(file), std::move(message)});
  return load;
}

bool lies_in_tree(const std::string& path, const std::string& canonical_root) {
  Expected<std::string> canonical = platform::canonical_path(path);
  return canonical && path_starts_with(*canonical, canonical_root);
}

// The file's path as the diff means it, read from `folder`: as written, unless that names no file
// and the path without the first folder, which the same prefix on both sides leaves in doubt, does.
const std::string& meant_path(const FileDiff& file, std::string_view folder) {
  if (!file.without_first_folder || platform::path_exists(platform::join_path(folder, file.path))) return file.path;
  if (platform::path_exists(platform::join_path(folder, *file.without_first_folder))) return *file.without_first_folder;
  return file.path;
}

// Where a diff's paths are read from, and whether that puts any of its files in the scanned tree.
struct Placement {
  std::string folder;
  bool found = false;
  bool below_top = false;  // the scanned folder lies in a repository, below its top
};

// Git names a file from the repository's top, whatever folder it runs in, except that `git diff
// --relative` names it from that folder: in a repository the top is taken when some file read
// from there is in the scanned tree, else the scanned folder.
Placement place_diff_files(std::span<const FileDiff> files, std::string_view root) {
  Expected<std::string> canonical_root = platform::canonical_path(root);
  if (!canonical_root) return Placement{std::string(root)};
  std::optional<std::string> top = enclosing_repository_top(*canonical_root, UnsureGitEntry::passed_over);
  // At the top, paths join onto the root as it was typed.
  if (top && compare_paths(*top, *canonical_root) == 0) top.reset();
  auto any_in_tree = [&](std::string_view folder) {
    return std::any_of(files.begin(), files.end(), [&](const FileDiff& file) {
      return lies_in_tree(platform::join_path(folder, meant_path(file, folder)), *canonical_root);
    });
  };
  if (top && any_in_tree(*top)) return Placement{*top, true, true};
  return Placement{std::string(root), any_in_tree(root), top.has_value()};
}

std::string nothing_in_tree_message(std::size_t files, bool below_top) {
  std::string message = fmt::format("the diff names {} file{} and none is in the scanned folder", files,
                                    files == 1 ? "" : "s");
  if (!below_top) return message + ": its paths were read from the scanned folder";
  return message + ": its paths were read from the repository's top, and from the scanned folder as "
                   "`git diff --relative` writes them";
}

// The scope of a unified diff's changed lines, each file placed as Git means it; with a notice
// when the diff names files and none of them is in the scanned tree.
DiffLoad scope_of_diff(std::string_view text, std::string_view root, std::optional<std::string> diff_file) {
  std::vector<FileDiff> files = parse_unified_diff(text);
  const Placement placement = place_diff_files(files, root);
  for (FileDiff& file : files) {
    if (file.without_first_folder) file.path = std::string(meant_path(file, placement.folder));
  }
  DiffLoad load;
  load.scope = DiffScope::from_file_diffs(files, placement.folder);
  if (!placement.found && !files.empty()) {
    load.issues.push_back(
        Diagnostic{Stage::diff, std::move(diff_file), nothing_in_tree_message(files.size(), placement.below_top)});
  }
  return load;
}

}  // namespace

DiffLoad load_diff_source(std::string_view root, bool diff, const std::optional<std::string>& diff_from,
                          GitTimeBudget& git_time) {
  DiffLoad load;
  if (diff) {
    Expected<DiffScope> scope = diff_against_head(root, kNothingKept, git_time);
    if (!scope) return failed(std::nullopt, scope.error().chain());
    load.scope = std::move(*scope);
  } else if (diff_from && *diff_from == kStdinMarker) {
    Expected<std::string> text = diff_bytes(platform::read_stdin_to_end());
    if (!text) return failed(std::nullopt, "reading unified diff from stdin: " + text.error().chain());
    return scope_of_diff(*text, root, std::nullopt);
  } else if (diff_from) {
    Expected<std::string> text = diff_bytes(platform::read_file(*diff_from));
    if (!text) return failed(*diff_from, "reading diff file " + *diff_from + ": " + text.error().chain());
    return scope_of_diff(*text, root, *diff_from);
  }
  return load;
}

}  // namespace ravlet
