#include "mcp/gate/agent_scope.h"

#include <algorithm>
#include <optional>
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

// The lines the first occurrence of `inserted` occupies in `text`; false, with nothing added,
// when it is not there.
bool add_inserted_lines(const std::string& path, std::string_view text, std::string_view inserted, DiffScope& scope) {
  const std::size_t at = text.find(inserted);
  if (at == std::string_view::npos) return false;
  const std::uint64_t first = 1 + count_line_feeds(text.substr(0, at));
  scope.add_range(path, first, first + count_line_feeds(inserted));
  return true;
}

class ScopeCollector {
 public:
  ScopeCollector(std::string_view root, std::string_view working_folder, DiffScope& scope)
      : working_folder_(working_folder), confinement_(confinement_root(root)), scope_(scope) {}

  // The edits whose text is gone take the lines `lines_against_head` gives their files, asked
  // once for all of them; with nothing to ask, or no answer to trust, the whole file.
  void place_edits_by_their_file(const LinesAgainstHead* lines_against_head) {
    if (unplaced_.empty()) return;
    std::optional<Expected<DiffScope>> against_head;
    if (lines_against_head != nullptr) against_head = (*lines_against_head)();
    for (const UnplacedEdit& edit : unplaced_) {
      if (!against_head || !*against_head || lies_in_nested_repository(edit.location, confinement_)) {
        scope_.add_range(edit.path, kWholeFile.start, kWholeFile.end);
        continue;
      }
      // A file Git reports no line of is as HEAD has it: nothing of the agent's is left there.
      for (const LineRange& range : (*against_head)->ranges_of(edit.path)) {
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
      placed = record_edit_range(path, *input, scope_);
    } else if (*name == "MultiEdit") {
      placed = record_multi_edit_ranges(path, *input);
    } else {
      scope_.add_range(path, kWholeFile.start, kWholeFile.end);
    }
    if (!placed) note_unplaced(path, std::move(*location));
  }

  // Each pair of "edits" as an `Edit` of its own, the file read once for all of them. Without a
  // list of pairs the edit cannot be placed, and covers the whole file.
  bool record_multi_edit_ranges(const std::string& path, const Json& input) {
    const Json* edits = member(input, "edits");
    if (edits == nullptr || !edits->is_array() || edits->empty()) {
      scope_.add_range(path, kWholeFile.start, kWholeFile.end);
      return true;
    }
    std::optional<std::optional<std::string>> text;
    bool placed = true;
    for (const Json& edit : *edits) {
      const std::string* inserted = edit.is_object() ? inserted_text(edit) : nullptr;
      if (inserted != nullptr && !text) text = edited_file_text(path);
      if (inserted == nullptr || !*text) {
        scope_.add_range(path, kWholeFile.start, kWholeFile.end);
        return true;
      }
      placed = add_inserted_lines(path, **text, *inserted, scope_) && placed;
    }
    return placed;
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
  std::vector<UnplacedEdit> unplaced_;
};

}  // namespace

Error context_reading_transcript(Error error, std::string_view transcript_path) {
  return std::move(error).context(fmt::format("reading Claude transcript {}", transcript_path));
}

bool record_edit_range(const std::string& path, const Json& input, DiffScope& scope) {
  const std::string* inserted = inserted_text(input);
  std::optional<std::string> text;
  if (inserted != nullptr) text = edited_file_text(path);
  if (!text) {
    scope.add_range(path, kWholeFile.start, kWholeFile.end);
    return true;
  }
  return add_inserted_lines(path, *text, *inserted, scope);
}

void collect_tool_uses(std::string_view root, const Json& value, DiffScope& scope) {
  ScopeCollector collector(root, root, scope);
  collector.walk(value);
  collector.place_edits_by_their_file(nullptr);
}

Expected<DiffScope> transcript_scope(std::string_view root, std::string_view working_folder,
                                     std::string_view transcript_path, const LinesAgainstHead& lines_against_head) {
  Expected<std::string> text = platform::read_regular_file(std::string(transcript_path));
  if (text && !is_valid_utf8(*text)) text = Error(std::string(kNotUtf8));
  if (!text) return context_reading_transcript(std::move(text).error(), transcript_path);

  DiffScope scope;
  ScopeCollector collector(root, working_folder, scope);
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
  collector.place_edits_by_their_file(&lines_against_head);
  return scope;
}

}  // namespace ravlet::mcp
