#include "mcp/gate/agent_scope.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "git_files/repository_top.h"
#include "platform/dir.h"
#include "platform/paths.h"
#include "util/json_read.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Where `path` lies once links and ".." are resolved. A file that does not exist (any more) is
// placed below its nearest existing ancestor; a ".." below that cannot be resolved safely.
std::optional<std::string> resolved_location(std::string_view path) {
  std::vector<std::string_view> missing;
  std::string_view current = path;
  for (;;) {
    if (Expected<std::string> canonical = platform::canonical_path(current)) {
      std::string location = std::move(*canonical);
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        location = platform::join_path(location, *name);
      }
      return location;
    }
    std::optional<std::string_view> name = final_component(current);
    std::optional<std::string_view> parent = parent_path(current);
    if (!name || !parent) return std::nullopt;
    missing.push_back(*name);
    current = *parent;
  }
}

// The root that edited files must stay inside: resolved like the files, or its plain absolute
// form when it does not exist.
std::string confinement_root(std::string_view root) {
  if (std::optional<std::string> location = resolved_location(root)) return std::move(*location);
  if (Expected<std::string> absolute = platform::absolute_path(std::string(root))) return std::move(*absolute);
  return std::string(root);
}

const Json* member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> tool_name(const Json& object) {
  const Json* name = member(object, "name");
  if (name == nullptr) name = member(object, "tool_name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// Git run for the root speaks for no file of a repository nested below it (a submodule, say),
// nor for one below a folder that may be such a repository for all we can tell.
bool lies_in_nested_repository(std::string_view location, std::string_view root) {
  std::optional<std::string_view> directory = parent_path(location);
  if (!directory) return false;
  std::optional<std::string> top = enclosing_repository_top(*directory, UnsureGitEntry::taken_as_top);
  return top && path_starts_with(*top, root) && !path_starts_with(root, *top);
}

std::uint64_t count_line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The text one edit inserted: its "new_string", when that is a string that is not empty.
const std::string* inserted_text(const Json& input) {
  const Json* inserted = member(input, "new_string");
  if (inserted == nullptr || !inserted->is_string() || inserted->get_ref<const std::string&>().empty()) return nullptr;
  return &inserted->get_ref<const std::string&>();
}

// The edited file as it is now; nothing when it cannot be read as text. A named pipe or device
// refuses to open instead of stalling the gate.
std::optional<std::string> edited_file_text(const std::string& path) {
  Expected<std::string> text = platform::read_regular_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// The lines of each occurrence of `inserted` in `text`, from the first on, no two of them
// overlapping, until `visit` answers false. One pass over the text counts their line feeds.
template <typename Visit>
void for_each_occurrence(std::string_view text, std::string_view inserted, Visit visit) {
  const std::uint64_t extra_lines = count_line_feeds(inserted);
  std::uint64_t line = 1;
  std::size_t counted = 0;
  for (std::size_t at = text.find(inserted); at != std::string_view::npos;
       at = text.find(inserted, at + inserted.size())) {
    line += count_line_feeds(text.substr(counted, at - counted));
    counted = at;
    if (!visit(LineRange{line, line + extra_lines})) return;
  }
}

// Whether `later`, which starts at or after `earlier`, overlaps it or starts on the line after it.
bool overlaps_or_meets(const LineRange& earlier, const LineRange& later) {
  return later.start <= earlier.end || later.start - 1 == earlier.end;
}

// `ranges` sorted by their first line, those that overlap or meet made one.
std::vector<LineRange> merged_ranges(std::span<const LineRange> ranges) {
  std::vector<LineRange> sorted(ranges.begin(), ranges.end());
  std::sort(sorted.begin(), sorted.end(), [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
  std::vector<LineRange> merged;
  for (const LineRange& range : sorted) {
    if (!merged.empty() && overlaps_or_meets(merged.back(), range)) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// Git is asked about the working tree at most once, by the first edit that needs it.
class ScopeCollector {
 public:
  // `lines_against_head` may be null: nothing is asked, and no answer is trusted.
  ScopeCollector(std::string_view root, std::string_view working_folder, DiffScope& scope,
                 const LinesAgainstHead* lines_against_head)
      : working_folder_(working_folder),
        confinement_(confinement_root(root)),
        scope_(scope),
        lines_against_head_(lines_against_head) {}

  // The edits whose text is gone take the lines Git gives their files; with nothing to ask, or no
  // answer to trust, the whole file.
  void place_edits_by_their_file() {
    for (const UnplacedEdit& edit : unplaced_) {
      const DiffScope* against_head = changed_lines_of(edit.location);
      if (against_head == nullptr) {
        scope_.add_range(edit.path, kWholeFile.start, kWholeFile.end);
        continue;
      }
      // A file Git reports no line of is as HEAD has it: nothing of the agent's is left there.
      for (const LineRange& range : against_head->ranges_of(edit.path)) {
        scope_.add_range(edit.path, range.start, range.end);
      }
    }
    unplaced_.clear();
  }

  // Iterative, so that a deeply nested line cannot exhaust the stack.
  void walk(const Json& value) {
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
      const Json* current = pending.back();
      pending.pop_back();
      if (!current->is_structured()) continue;
      if (current->is_object()) visit_tool_use(*current);
      // Children are pushed last-first so they are visited in order.
      const std::size_t first_child = pending.size();
      for (const Json& child : *current) pending.push_back(&child);
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
    }
  }

 private:
  void visit_tool_use(const Json& object) {
    std::optional<std::string> name = tool_name(object);
    const Json* input = member(object, "input");
    if (input == nullptr) input = member(object, "tool_input");
    if (input == nullptr || !input->is_object() || !name) return;
    const Json* file = member(*input, "file_path");
    if (file == nullptr || !file->is_string()) return;
    const std::string& file_text = file->get_ref<const std::string&>();
    const std::string path = platform::join_path(working_folder_, file_text);
    if (*name != "Edit" && *name != "MultiEdit" && *name != "Write") return;
    // A transcript may name any path; only files of the scanned tree are read or scoped.
    std::optional<std::string> location = resolved_location(path);
    if (!location || !path_starts_with(*location, confinement_)) return;
    bool placed = true;
    if (*name == "Edit") {
      placed = record_edit_ranges(path, *location, std::span<const Json>(input, 1));
    } else if (*name == "MultiEdit") {
      const Json* edits = member(*input, "edits");
      // Without a list of pairs the edit cannot be placed, and covers the whole file.
      if (edits == nullptr || !edits->is_array() || edits->empty()) {
        scope_.add_range(path, kWholeFile.start, kWholeFile.end);
      } else {
        placed = record_edit_ranges(path, *location, edits->get_ref<const Json::array_t&>());
      }
    } else {
      scope_.add_range(path, kWholeFile.start, kWholeFile.end);
    }
    if (!placed) note_unplaced(path, std::move(*location));
  }

  // Each of `edits` (an `Edit`'s input, or the pairs of a `MultiEdit`) placed by its inserted text,
  // the file read once for all of them. One without a usable text, or a file that cannot be read,
  // covers the whole file. False when some text is no longer in the file.
  bool record_edit_ranges(const std::string& path, const std::string& location, std::span<const Json> edits) {
    std::optional<std::optional<std::string>> text;
    bool placed = true;
    for (const Json& edit : edits) {
      const std::string* inserted = edit.is_object() ? inserted_text(edit) : nullptr;
      if (inserted != nullptr && !text) text = edited_file_text(path);
      if (inserted == nullptr || !*text) {
        scope_.add_range(path, kWholeFile.start, kWholeFile.end);
        return true;
      }
      placed = place_inserted_text(path, location, **text, *inserted) && placed;
    }
    return placed;
  }

  // A text that stands more than once in the file may have been the agent's at any of them: its
  // lines are those of the occurrences the working tree changed against HEAD. Where Git cannot
  // tell, or changed none of them (the agent committed its work, say), the first stands for it,
  // as a text that stands once does. False when the text is not in the file.
  bool place_inserted_text(const std::string& path, const std::string& location, std::string_view text,
                           std::string_view inserted) {
    std::optional<LineRange> first;
    bool again = false;
    for_each_occurrence(text, inserted, [&](LineRange lines) {
      again = first.has_value();
      if (!again) first = lines;
      return !again;
    });
    if (!first) return false;
    if (again) {
      const DiffScope* against_head = changed_lines_of(location);
      if (against_head != nullptr && add_changed_occurrences(path, text, inserted, *against_head)) return true;
    }
    scope_.add_range(path, first->start, first->end);
    return true;
  }

  // Adds the lines of every occurrence that touches a line Git reports changed, occurrences that
  // overlap or meet as one range, so that a short text repeated on every line of a long file
  // adds few ranges. False, adding nothing, when no occurrence does.
  bool add_changed_occurrences(const std::string& path, std::string_view text, std::string_view inserted,
                               const DiffScope& against_head) {
    const std::vector<LineRange> changed = merged_ranges(against_head.ranges_of(path));
    if (changed.empty()) return false;
    std::size_t next_changed = 0;
    std::optional<LineRange> pending;
    bool added = false;
    for_each_occurrence(text, inserted, [&](LineRange lines) {
      while (next_changed < changed.size() && changed[next_changed].end < lines.start) ++next_changed;
      if (next_changed == changed.size()) return false;
      if (changed[next_changed].start > lines.end) return true;
      if (pending && overlaps_or_meets(*pending, lines)) {
        pending->end = std::max(pending->end, lines.end);
        return true;
      }
      if (pending) scope_.add_range(path, pending->start, pending->end);
      pending = lines;
      added = true;
      return true;
    });
    if (pending) scope_.add_range(path, pending->start, pending->end);
    return added;
  }

  // The lines Git reports changed, when its answer speaks for the file: asked once; nothing
  // without Git, when it failed, or for a file of a repository nested below the root.
  const DiffScope* changed_lines_of(std::string_view location) {
    if (lines_against_head_ == nullptr) return nullptr;
    if (!against_head_) against_head_ = (*lines_against_head_)();
    if (!*against_head_ || lies_in_nested_repository(location, confinement_)) return nullptr;
    return &**against_head_;
  }

  void note_unplaced(const std::string& path, std::string location) {
    for (const UnplacedEdit& edit : unplaced_) {
      if (edit.location == location) return;
    }
    unplaced_.push_back(UnplacedEdit{path, std::move(location)});
  }

  struct UnplacedEdit {
    std::string path;
    std::string location;  // resolved
  };

  std::string_view working_folder_;
  std::string confinement_;
  DiffScope& scope_;
  const LinesAgainstHead* lines_against_head_;
  std::optional<Expected<DiffScope>> against_head_;
  std::vector<UnplacedEdit> unplaced_;
};

}  // namespace

Error context_reading_transcript(Error error, std::string_view transcript_path) {
  return std::move(error).context(fmt::format("reading Claude transcript {}", transcript_path));
}

void collect_tool_uses(std::string_view root, const Json& value, DiffScope& scope) {
  ScopeCollector collector(root, root, scope, nullptr);
  collector.walk(value);
  collector.place_edits_by_their_file();
}

Expected<DiffScope> transcript_scope(std::string_view root, std::string_view working_folder,
                                     std::string_view transcript_path, const LinesAgainstHead& lines_against_head) {
  Expected<std::string> text = platform::read_regular_file(std::string(transcript_path));
  if (text && !is_valid_utf8(*text)) text = Error(std::string(kNotUtf8));
  if (!text) return context_reading_transcript(std::move(text).error(), transcript_path);

  DiffScope scope;
  ScopeCollector collector(root, working_folder, scope, &lines_against_head);
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    if (trim_white_space(line).empty()) continue;
    // A line nested too deep is refused like any other damaged line.
    Expected<Json> value = read_json(line);
    if (!value) return std::move(value).error().context("parsing Claude transcript JSONL");
    collector.walk(*value);
  }
  collector.place_edits_by_their_file();
  return scope;
}

}  // namespace ravlet::mcp
