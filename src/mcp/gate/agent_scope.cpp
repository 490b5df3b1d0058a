#include "mcp/gate/agent_scope.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/dir.h"
#include "platform/paths.h"
#include "util/json_read.h"
#include "util/path_components.h"
#include "util/text_lines.h"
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

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t days_since_1970(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// "YYYY-MM-DDTHH:MM:SS", a fraction of a second, then "Z" or an offset "+HH:MM" / "-HH:MM", as
// seconds since 1970 (the fraction dropped); nothing for any other text or a time before 1970.
std::optional<std::uint64_t> utc_seconds(std::string_view text) {
  auto number = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned> {
    if (text.size() < at + digits) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
  };
  const std::optional<unsigned> year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
                                minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':' || *month < 1 ||
      *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9';) ++at;
  }
  std::int64_t offset = 0;
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const std::optional<unsigned> hours = number(at + 1, 2), minutes = number(at + 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    offset = (zone[0] == '+' ? 1 : -1) * static_cast<std::int64_t>(*hours * 3600 + *minutes * 60);
  } else {
    return std::nullopt;
  }
  const std::int64_t seconds =
      days_since_1970(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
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

std::uint64_t count_line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The string `key` of an edit's input; nothing when it is missing or not a string.
const std::string* string_member(const Json& input, const char* key) {
  const Json* value = member(input, key);
  if (value == nullptr || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

// `text` with each CR LF line end written as a line feed alone. An agent reads a file with CR LF
// line ends as one with line feeds, so its edits' texts hold those; Git's line numbers count line
// feeds, which this keeps where they are.
std::string with_line_feed_ends(std::string_view text) {
  std::string ended;
  ended.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t pair = text.find("\r\n", at);
    if (pair == std::string_view::npos) {
      ended.append(text.substr(at));
      break;
    }
    ended.append(text.substr(at, pair - at));
    at = pair + 1;
  }
  return ended;
}

// The edited file as it is now, its line ends as `with_line_feed_ends` writes them; nothing when
// it cannot be read as text. A named pipe or device refuses to open instead of stalling the gate.
std::optional<std::string> edited_file_text(const std::string& path) {
  Expected<std::string> text = platform::read_regular_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  if (text->find("\r\n") != std::string::npos) return with_line_feed_ends(*text);
  return std::move(*text);
}

// A text cut after each line feed: the lines it ends, each with its line feed, and what follows
// the last of them.
struct TextLines {
  std::vector<std::string_view> ended;
  std::string_view rest;
};

TextLines split_after_line_feeds(std::string_view text) {
  TextLines lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.ended.push_back(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  lines.rest = text;
  return lines;
}

// Whether the file's line that `rest` begins, `after` ending it, reads `line` (a line with its
// line feed).
bool reads_as(std::string_view rest, std::string_view after, std::string_view line) {
  return line.size() == rest.size() + after.size() && line.starts_with(rest) && line.ends_with(after);
}

// The lines of the file one replacement changed, as a line diff of the file before and after it
// would show them: the whole lines that the old and the new text share at their start and at
// their end are not the agent's. Text shared within a line does not make that line the same, so
// a line the edit touched anywhere counts. A replacement that only took whole lines away changes
// no line that remains.
class EditedLines {
 public:
  EditedLines(std::string_view removed, std::string_view inserted)
      : removed_(removed),
        inserted_(inserted),
        old_(split_after_line_feeds(removed)),
        new_(split_after_line_feeds(inserted)) {
    const std::size_t both = std::min(old_.ended.size(), new_.ended.size());
    while (shared_start_ < both && old_.ended[shared_start_] == new_.ended[shared_start_]) ++shared_start_;
    while (shared_end_ < both && old_.ended[old_.ended.size() - 1 - shared_end_] ==
                                     new_.ended[new_.ended.size() - 1 - shared_end_]) {
      ++shared_end_;
    }
  }

  std::string_view removed() const { return removed_; }
  std::string_view inserted() const { return inserted_; }

  // The whole lines the replacement wrote that are not as they were: its new lines but those the
  // old and the new text share at their start and at their end, and but its first where it may
  // begin inside a line (`starts_a_line` false) and the text after its last line feed.
  std::vector<std::string> written(bool starts_a_line) const {
    std::vector<std::string> lines;
    const std::size_t end = new_.ended.size() - std::min(shared_end_, new_.ended.size());
    for (std::size_t at = std::max<std::size_t>(shared_start_, starts_a_line ? 0 : 1); at < end; ++at) {
      lines.emplace_back(without_carriage_return(new_.ended[at].substr(0, new_.ended[at].size() - 1)));
    }
    return lines;
  }

  // The changed lines where the new text stands, counted from 0 at the line it starts on;
  // nothing when every line there is as it was. `after`: the rest of the file's line after the
  // new text, its line feed included. The file's text before the new text on its first line is
  // the same before and after the edit, and needs no look.
  std::optional<LineRange> at(std::string_view after) const {
    // Each side's last line is its rest and `after`; no line when both are empty.
    const bool new_last = !new_.rest.empty() || !after.empty();
    const bool old_last = !old_.rest.empty() || !after.empty();
    const std::size_t new_ended = new_.ended.size(), old_ended = old_.ended.size();
    const std::size_t new_count = new_ended + (new_last ? 1 : 0), old_count = old_ended + (old_last ? 1 : 0);
    std::size_t same_start = shared_start_;
    if (same_start == std::min(new_ended, old_ended)) {
      // The next pair of lines holds a side's last line.
      bool same = false;
      if (new_ended == old_ended) {
        same = new_last && old_last && new_.rest == old_.rest;
      } else if (new_ended > old_ended) {
        same = old_last && reads_as(old_.rest, after, new_.ended[same_start]);
      } else {
        same = new_last && reads_as(new_.rest, after, old_.ended[same_start]);
      }
      if (same) ++same_start;
    }
    // Where one side has no last line `after` is empty, and the other's last line, having no line
    // feed, reads as none of the lines before it.
    std::size_t same_end = 0;
    if (new_last && old_last) {
      if (new_.rest == old_.rest) same_end = 1 + shared_end_;
    } else if (!new_last && !old_last) {
      same_end = shared_end_;
    }
    same_end = std::min(same_end, std::min(new_count, old_count) - same_start);
    if (same_start + same_end >= new_count) return std::nullopt;
    return LineRange{same_start, new_count - same_end - 1};
  }

 private:
  std::string_view removed_;
  std::string_view inserted_;
  TextLines old_;
  TextLines new_;
  std::size_t shared_start_ = 0;  // lines with line feeds equal from the start
  std::size_t shared_end_ = 0;    // and from the end
};

// The lines each occurrence of the edit's new text in `text` changed, from the first occurrence
// on, no two of them overlapping, until `visit` answers false; an occurrence where the edit
// changed no line gives nothing. One pass over the text counts their line feeds and finds the
// ends of their lines.
template <typename Visit>
void for_each_occurrence(std::string_view text, const EditedLines& edit, Visit visit) {
  const std::string_view inserted = edit.inserted();
  std::uint64_t line = 1;
  std::size_t counted = 0;
  // Just past the end of the line where an earlier occurrence ended.
  std::size_t line_end = 0;
  for (std::size_t at = text.find(inserted); at != std::string_view::npos;
       at = text.find(inserted, at + inserted.size())) {
    line += count_line_feeds(text.substr(counted, at - counted));
    counted = at;
    const std::size_t end = at + inserted.size();
    if (line_end <= end) {
      const std::size_t feed = text.find('\n', end);
      line_end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    std::optional<LineRange> changed = edit.at(text.substr(end, line_end - end));
    if (changed) changed = LineRange{line + changed->start, line + changed->end};
    if (!visit(changed)) return;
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

// One hunk of a tool's patch as the pair of texts an edit would have replaced: the lines it kept
// and took away, and the lines it kept and wrote, each with its line feed unless the patch marks
// the file's last line as having none.
struct PatchHunk {
  std::string removed;
  std::string inserted;
};

// What a `Write`'s result says it did to its file.
struct WriteResult {
  std::optional<std::string> file_path;
  bool created = false;
  // Nothing where an update's patch is missing or does not read as one.
  std::optional<std::vector<PatchHunk>> hunks;
};

std::optional<std::uint64_t> count_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

// A hunk of "structuredPatch": its "lines" each begin with " " (kept), "-" (taken away), "+"
// (written) or "\" (the line before ends the file without a line feed). Nothing when they do not
// add up to its "oldLines" and "newLines".
std::optional<PatchHunk> patch_hunk(const Json& hunk) {
  if (!hunk.is_object()) return std::nullopt;
  const Json* lines = member(hunk, "lines");
  const std::optional<std::uint64_t> old_count = count_member(hunk, "oldLines");
  const std::optional<std::uint64_t> new_count = count_member(hunk, "newLines");
  if (lines == nullptr || !lines->is_array() || !old_count || !new_count) return std::nullopt;
  PatchHunk texts;
  std::uint64_t old_lines = 0, new_lines = 0;
  char previous = 0;
  for (const Json& entry : *lines) {
    if (!entry.is_string()) return std::nullopt;
    const std::string& line = entry.get_ref<const std::string&>();
    const char sign = line.empty() ? 0 : line.front();
    if (sign == '\\') {
      if (previous != ' ' && previous != '-' && previous != '+') return std::nullopt;
      if (previous != '+' && texts.removed.ends_with('\n')) texts.removed.pop_back();
      if (previous != '-' && texts.inserted.ends_with('\n')) texts.inserted.pop_back();
      previous = sign;
      continue;
    }
    if (sign != ' ' && sign != '-' && sign != '+') return std::nullopt;
    const std::string_view body = std::string_view(line).substr(1);
    if (sign != '+') {
      texts.removed.append(body).push_back('\n');
      ++old_lines;
    }
    if (sign != '-') {
      texts.inserted.append(body).push_back('\n');
      ++new_lines;
    }
    previous = sign;
  }
  if (old_lines != *old_count || new_lines != *new_count) return std::nullopt;
  return texts;
}

// The result of a `Write` as the transcript keeps it beside the tool's result: "type" "create" or
// "update", and for an update its "structuredPatch". Nothing for another tool's result.
std::optional<WriteResult> write_result(const Json& result) {
  const std::string* type = string_member(result, "type");
  if (type == nullptr || (*type != "create" && *type != "update")) return std::nullopt;
  WriteResult write;
  if (const std::string* file_path = string_member(result, "filePath")) write.file_path = *file_path;
  write.created = *type == "create";
  const Json* patch = member(result, "structuredPatch");
  if (write.created || patch == nullptr || !patch->is_array()) return write;
  std::vector<PatchHunk> hunks;
  for (const Json& hunk : *patch) {
    std::optional<PatchHunk> texts = patch_hunk(hunk);
    if (!texts) return write;
    hunks.push_back(std::move(*texts));
  }
  write.hunks = std::move(hunks);
  return write;
}

// The id of the one tool use whose result an object of the transcript carries in its message.
std::optional<std::string> answered_tool_use(const Json& object) {
  const Json* message = member(object, "message");
  const Json* content = message != nullptr && message->is_object() ? member(*message, "content") : nullptr;
  if (content == nullptr || !content->is_array()) return std::nullopt;
  std::optional<std::string> id;
  for (const Json& part : *content) {
    const std::string* type = part.is_object() ? string_member(part, "type") : nullptr;
    if (type == nullptr || *type != "tool_result") continue;
    const std::string* answered = string_member(part, "tool_use_id");
    // Of several results, which the patch belongs to cannot be told.
    if (answered == nullptr || id) return std::nullopt;
    id = *answered;
  }
  return id;
}

// The content of a transcript entry's message; nothing where it has none.
const Json* message_content(const Json& entry) {
  const Json* message = member(entry, "message");
  return message != nullptr && message->is_object() ? member(*message, "content") : nullptr;
}

// Whether some part of a message's content is of `type`.
bool holds_part(const Json& content, std::string_view type) {
  return content.is_array() && std::any_of(content.begin(), content.end(), [&](const Json& part) {
           const std::string* part_type = part.is_object() ? string_member(part, "type") : nullptr;
           return part_type != nullptr && *part_type == type;
         });
}

// Whether a transcript entry is the user's prompt, with which a turn of the agent's begins: the
// user's own message, not a tool's result handed back, nor one the agent's tools wrote for it (a
// side task's prompt, a note, the summary that compaction writes).
bool is_prompt(const Json& entry) {
  const std::string* type = string_member(entry, "type");
  if (type == nullptr || *type != "user") return false;
  for (const char* flag : {"isSidechain", "isMeta", "isCompactSummary"}) {
    const Json* set = member(entry, flag);
    if (set != nullptr && set->is_boolean() && set->get<bool>()) return false;
  }
  const Json* content = message_content(entry);
  if (content == nullptr) return false;
  if (content->is_string()) return true;
  return content->is_array() && !holds_part(*content, "tool_result");
}

// Whether a transcript entry is the agent's own act, a use of one of its tools: one before any
// dated prompt (a transcript that starts inside a turn) is a turn all the same.
bool is_tool_use(const Json& entry) {
  const Json* content = message_content(entry);
  return content != nullptr && holds_part(*content, "tool_use");
}

// The lines of a text that fills a file.
std::vector<std::string> lines_of_content(std::string_view text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view line) { lines.emplace_back(without_carriage_return(line)); });
  return lines;
}

// Git is asked about a file only by an edit that its text alone cannot place.
class ScopeCollector {
 public:
  // `session_changes` may be null: nothing is asked, and no answer is trusted. Files placed by a
  // guess go to `guesses`.
  ScopeCollector(std::string_view root, std::string_view working_folder, DiffScope& scope,
                 const SessionChanges* session_changes, PlacementGuesses& guesses)
      : working_folder_(working_folder),
        confinement_(confinement_root(root)),
        scope_(scope),
        session_changes_(session_changes),
        guesses_(guesses) {}

  // Once the whole transcript is read, and with it every `Write`'s result: the writes are placed
  // by their patches; then Git is asked once about the files whose edits are not placed yet, and
  // the texts that stand more than once and the edits whose text is gone are placed by what it
  // tells.
  void finish() {
    place_writes();
    ask_git();
    place_copies();
    place_edits_by_their_file();
  }

  // The time an entry of the transcript gives: the first such is when the session began, a prompt
  // begins a turn, and any other entry is part of the turn it follows.
  void note_entry(const Json& entry) {
    if (!entry.is_object()) return;
    const std::string* stamp = string_member(entry, "timestamp");
    std::optional<std::uint64_t> at = stamp != nullptr ? utc_seconds(*stamp) : std::nullopt;
    if (!at) return;
    if (!timeline_.began) timeline_.began = at;
    if (is_prompt(entry) || (timeline_.turns.empty() && is_tool_use(entry))) {
      timeline_.turns.push_back(SessionTimeline::Turn{*at, *at});
    } else if (!timeline_.turns.empty()) {
      timeline_.turns.back().to = std::max(timeline_.turns.back().to, *at);
    }
  }

  // The last turn is the one the gate's call ends.
  SessionTimeline timeline() const {
    SessionTimeline timeline = timeline_;
    if (!timeline.turns.empty()) timeline.turns.back().to = std::numeric_limits<std::uint64_t>::max();
    return timeline;
  }

  // Iterative, so that a deeply nested line cannot exhaust the stack.
  void walk(const Json& value) {
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
      const Json* current = pending.back();
      pending.pop_back();
      if (!current->is_structured()) continue;
      if (current->is_object()) {
        visit_tool_use(*current);
        visit_tool_result(*current);
      }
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
      // Its result comes later in the transcript.
      const std::string* id = string_member(object, "id");
      const std::string* content = string_member(*input, "content");
      writes_.push_back(PendingWrite{path, std::move(*location), file_text,
                                     id != nullptr ? std::optional<std::string>(*id) : std::nullopt,
                                     content != nullptr ? with_line_feed_ends(*content) : std::string()});
    }
    if (!placed) note_unplaced(path, std::move(*location));
  }

  void visit_tool_result(const Json& object) {
    const Json* result = member(object, "toolUseResult");
    if (result == nullptr || !result->is_object()) return;
    std::optional<std::string> id = answered_tool_use(object);
    if (!id) return;
    if (std::optional<WriteResult> write = write_result(*result)) results_.insert_or_assign(*id, std::move(*write));
  }

  // Each `Write` by the patch its result records, hunk by hunk as the pairs of a `MultiEdit`; one
  // that created its file, or whose patch is not there, by what Git tells of the file.
  void place_writes() {
    for (const PendingWrite& write : writes_) {
      auto found = write.id ? results_.find(*write.id) : results_.end();
      const WriteResult* result = found == results_.end() ? nullptr : &found->second;
      if (result != nullptr && result->file_path && *result->file_path != write.file_path) result = nullptr;
      if (result == nullptr || !result->hunks) {
        note_written(write.location, lines_of_content(write.content));
        note_unplaced(write.path, write.location, result != nullptr && result->created);
        continue;
      }
      if (!place_patch(write.path, write.location, *result->hunks)) note_unplaced(write.path, write.location);
    }
    writes_.clear();
    results_.clear();
  }

  // False when some hunk's text is gone from the file.
  bool place_patch(const std::string& path, const std::string& location, std::span<const PatchHunk> hunks) {
    std::optional<std::optional<std::string>> text;
    bool placed = true;
    for (const PatchHunk& hunk : hunks) {
      // A hunk that left no line (the file emptied) changed none that remains.
      if (hunk.inserted.empty()) continue;
      if (!text) text = edited_file_text(path);
      if (!*text) {
        scope_.add_range(path, kWholeFile.start, kWholeFile.end);
        return true;
      }
      const std::string old_text = with_line_feed_ends(hunk.removed);
      const std::string new_text = with_line_feed_ends(hunk.inserted);
      const EditedLines lines(old_text, new_text);
      note_written(location, lines.written(true));
      placed = place_edit(path, location, **text, lines) && placed;
    }
    return placed;
  }

  // Git is asked once, about every file some edit of which is placed by what it tells, and only
  // when there is one.
  void ask_git() {
    if (session_changes_ == nullptr) return;
    std::vector<FileToPlace> files;
    auto ask_about = [&](const std::string& location) {
      if (std::any_of(files.begin(), files.end(), [&](const FileToPlace& file) { return file.location == location; })) {
        return;
      }
      auto written = written_.find(location);
      files.push_back(FileToPlace{location, written == written_.end() ? std::vector<std::vector<std::string>>()
                                                                       : std::move(written->second)});
    };
    for (const PendingCopies& copies : copies_) ask_about(copies.location);
    for (const UnplacedEdit& edit : unplaced_) ask_about(edit.location);
    if (!files.empty()) told_ = (*session_changes_)(files, timeline());
  }

  // The texts that stand more than once in their files, each where the session changed it.
  void place_copies() {
    for (const PendingCopies& copies : copies_) {
      std::optional<std::string> text = edited_file_text(copies.path);
      if (!text) {
        scope_.add_range(copies.path, kWholeFile.start, kWholeFile.end);
        continue;
      }
      place_copy(copies.path, copies.location, *text, EditedLines(copies.removed, copies.inserted));
    }
    copies_.clear();
  }

  // The edits whose text is gone take the lines Git gives their files; with nothing to ask, or no
  // answer to trust, the whole file.
  void place_edits_by_their_file() {
    for (const UnplacedEdit& edit : unplaced_) {
      const std::optional<SessionLines> changes = changed_lines_of(edit.location);
      if (!changes) {
        scope_.add_range(edit.path, kWholeFile.start, kWholeFile.end);
        // A file the agent created is its own from its first line to its last.
        if (!edit.created) note(guesses_.unknown_start, edit.path);
        continue;
      }
      // A file the agent created holds its content, the direct record, where Git cannot tell what
      // changed since the session started: a first turn may have committed it.
      const bool maybe_committed = !changes->start_told && changes->lines.empty();
      if (edit.created && (!changes->since_session_start || maybe_committed)) {
        scope_.add_range(edit.path, kWholeFile.start, kWholeFile.end);
        continue;
      }
      // A file Git reports no line of is as it was: nothing of the agent's is left there.
      for (const LineRange& range : changes->lines) scope_.add_range(edit.path, range.start, range.end);
      if (changes->whose_unsure) note(guesses_.lines, edit.path);
      if (!changes->since_session_start && !edit.created) note(guesses_.unknown_start, edit.path);
    }
    unplaced_.clear();
  }

  // Each of `edits` (an `Edit`'s input, or the pairs of a `MultiEdit`) placed by its new text,
  // the file read once for all of them. One without a new text, or a file that cannot be read,
  // covers the whole file. False when some edit has no text in the file to be placed by: its
  // text is gone, or it only deleted.
  bool record_edit_ranges(const std::string& path, const std::string& location, std::span<const Json> edits) {
    std::optional<std::optional<std::string>> text;
    bool placed = true;
    for (const Json& edit : edits) {
      const std::string* inserted = edit.is_object() ? string_member(edit, "new_string") : nullptr;
      if (inserted != nullptr && inserted->empty()) {
        placed = false;
        continue;
      }
      if (inserted != nullptr && !text) text = edited_file_text(path);
      if (inserted == nullptr || !*text) {
        scope_.add_range(path, kWholeFile.start, kWholeFile.end);
        return true;
      }
      // Without an old text, the whole new text was inserted.
      const std::string* removed = string_member(edit, "old_string");
      const std::string old_text = with_line_feed_ends(removed != nullptr ? std::string_view(*removed) : "");
      const std::string new_text = with_line_feed_ends(*inserted);
      const EditedLines lines(old_text, new_text);
      note_written(location, lines.written(false));
      placed = place_edit(path, location, **text, lines) && placed;
    }
    return placed;
  }

  // What a use wrote into the file, its lines that are not as they were, for Git to keep as the
  // agent's whatever commit carries them.
  void note_written(const std::string& location, std::vector<std::string> lines) {
    if (lines.size() >= 2) written_[location].push_back(std::move(lines));
  }

  // A text that stands more than once in the file may have been the agent's at any of them: it is
  // placed once Git has been asked (`place_copy`). False when the text is not in the file.
  bool place_edit(const std::string& path, const std::string& location, std::string_view text,
                  const EditedLines& edit) {
    std::optional<std::optional<LineRange>> first;
    bool again = false;
    for_each_occurrence(text, edit, [&](std::optional<LineRange> lines) {
      again = first.has_value();
      if (!again) first = lines;
      return !again;
    });
    if (!first) return false;
    if (again) {
      copies_.push_back(PendingCopies{path, location, std::string(edit.removed()), std::string(edit.inserted())});
    } else if (*first) {
      scope_.add_range(path, (*first)->start, (*first)->end);
    }
    return true;
  }

  // The lines of a text that stands more than once are those of the occurrences the working tree
  // changed since the session started. Where Git cannot tell, or changed none of them, the first
  // stands for it, as a text that stands once does.
  void place_copy(const std::string& path, const std::string& location, std::string_view text,
                  const EditedLines& edit) {
    std::optional<LineRange> first;
    bool found = false;
    for_each_occurrence(text, edit, [&](std::optional<LineRange> lines) {
      first = lines;
      found = true;
      return false;
    });
    if (!found) return;
    const std::optional<SessionLines> changes = changed_lines_of(location);
    if (changes && add_changed_occurrences(path, text, edit, changes->lines)) {
      if (!changes->since_session_start || changes->whose_unsure) note(guesses_.copies, path);
      return;
    }
    if (first) {
      note(guesses_.copies, path);
      scope_.add_range(path, first->start, first->end);
    }
  }

  // Adds the changed lines of every occurrence whose changed lines touch a line Git reports
  // changed, occurrences that overlap or meet as one range, so that a short text repeated on
  // every line of a long file adds few ranges. False, adding nothing, when no occurrence does.
  bool add_changed_occurrences(const std::string& path, std::string_view text, const EditedLines& edit,
                               std::span<const LineRange> changed_lines) {
    const std::vector<LineRange> changed = merged_ranges(changed_lines);
    if (changed.empty()) return false;
    std::size_t next_changed = 0;
    std::optional<LineRange> pending;
    bool added = false;
    for_each_occurrence(text, edit, [&](std::optional<LineRange> lines) {
      if (!lines) return true;
      while (next_changed < changed.size() && changed[next_changed].end < lines->start) ++next_changed;
      if (next_changed == changed.size()) return false;
      if (changed[next_changed].start > lines->end) return true;
      if (pending && overlaps_or_meets(*pending, *lines)) {
        pending->end = std::max(pending->end, lines->end);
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

  // What Git reports the session changed in the file; nothing without Git, or when it failed.
  std::optional<SessionLines> changed_lines_of(const std::string& location) const {
    auto found = told_.find(location);
    return found == told_.end() ? std::nullopt : found->second;
  }

  // `created`: a `Write` made the file, which is then the agent's wherever Git cannot tell more.
  void note_unplaced(const std::string& path, std::string location, bool created = false) {
    for (UnplacedEdit& edit : unplaced_) {
      if (edit.location != location) continue;
      edit.created = edit.created && created;
      return;
    }
    unplaced_.push_back(UnplacedEdit{path, std::move(location), created});
  }

  static void note(std::vector<std::string>& files, const std::string& path) {
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }

  struct UnplacedEdit {
    std::string path;
    std::string location;  // resolved
    bool created = false;
  };

  struct PendingWrite {
    std::string path;
    std::string location;   // resolved
    std::string file_path;  // as the tool use names it
    std::optional<std::string> id;
    std::string content;  // with line feed ends
  };

  // An edit whose text stands more than once in its file.
  struct PendingCopies {
    std::string path;
    std::string location;  // resolved
    std::string removed;
    std::string inserted;
  };

  std::string_view working_folder_;
  std::string confinement_;
  SessionTimeline timeline_;
  DiffScope& scope_;
  const SessionChanges* session_changes_;
  PlacementGuesses& guesses_;
  std::vector<UnplacedEdit> unplaced_;
  std::vector<PendingWrite> writes_;
  // The `Write` results read so far, by the id of their tool use.
  std::unordered_map<std::string, WriteResult> results_;
  std::vector<PendingCopies> copies_;
  // What the uses wrote, by the file's location.
  std::map<std::string, std::vector<std::vector<std::string>>> written_;
  // What Git told of the files asked about.
  LinesByFile told_;
};

}  // namespace

Error context_reading_transcript(Error error, std::string_view transcript_path) {
  return std::move(error).context(fmt::format("reading Claude transcript {}", transcript_path));
}

void collect_tool_uses(std::string_view root, const Json& value, DiffScope& scope) {
  PlacementGuesses guesses;
  ScopeCollector collector(root, root, scope, nullptr, guesses);
  collector.walk(value);
  collector.finish();
}

Expected<DiffScope> transcript_scope(std::string_view root, std::string_view working_folder,
                                     std::string_view transcript_path, const SessionChanges& session_changes,
                                     PlacementGuesses& guesses, SessionTimeline& timeline) {
  Expected<std::string> text = platform::read_regular_file(std::string(transcript_path));
  if (text && !is_valid_utf8(*text)) text = Error(std::string(kNotUtf8));
  if (!text) return context_reading_transcript(std::move(text).error(), transcript_path);

  DiffScope scope;
  PlacementGuesses guessed;
  ScopeCollector collector(root, working_folder, scope, &session_changes, guessed);
  std::optional<Error> damaged;
  for_each_line(*text, [&](std::string_view line) {
    if (trim_white_space(line).empty()) return true;
    // A line nested too deep is refused like any other damaged line.
    Expected<Json> value = read_json(line);
    if (!value) {
      damaged = std::move(value).error().context("parsing Claude transcript JSONL");
      return false;
    }
    collector.note_entry(*value);
    collector.walk(*value);
    return true;
  });
  if (damaged) return std::move(*damaged);
  collector.finish();
  guesses = std::move(guessed);
  timeline = collector.timeline();
  return scope;
}

}  // namespace ravlet::mcp
