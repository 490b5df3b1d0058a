#pragma once
// The lines an agent changed in its session, read from the agent's transcript: each `Edit`, and
// each pair of a `MultiEdit`, covers the lines its replacement changed where its new text now
// stands; each `Write` over a file the lines its own patch changed, as the transcript records it
// beside the tool's result, and a `Write` that created its file the lines the file's repository
// has not had since the session started (the whole file when it is new).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/scope.h"
#include "mcp/rpc/rpc.h"
#include "util/error.h"

namespace ravlet::mcp {

// What Git tells of the lines the agent's session changed in one file.
struct SessionLines {
  // In line order, none overlapping or meeting another.
  std::vector<LineRange> lines;
  // Since the session started in the file's repository; otherwise against HEAD only, where a
  // commit made since hides the session's work.
  bool since_session_start = false;
  // Whose some lines are could not be told: those like another's were left out, the rest taken as
  // the session's.
  bool whose_unsure = false;
  // Where the session began was told by HEAD's reflog at the transcript's first dated entry;
  // otherwise it is where the session's first call found HEAD, and a file committed before then
  // shows no line.
  bool start_told = false;
};

// When the agent's session ran, as its transcript dates it (seconds since 1970).
struct SessionTimeline {
  // The time its first dated entry gives; nothing where no entry gives one.
  std::optional<std::uint64_t> began;
  // When each of the agent's turns ran: from the user's prompt to the turn's last entry, in order;
  // the last runs on to the gate's call. A transcript that starts inside a turn, with a use of the
  // agent's tools before any dated prompt, starts with a turn from that use. Empty where the
  // transcript dates neither.
  struct Turn {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
  };
  std::vector<Turn> turns;
};

// An edited file whose edits their texts alone cannot place, and the texts the transcript's
// records wrote there, each as the whole lines it holds.
struct FileToPlace {
  std::string location;  // resolved
  std::vector<std::vector<std::string>> written;
};

// What Git tells of each file asked about, by its location; nothing where Git cannot tell.
using LinesByFile = std::map<std::string, std::optional<SessionLines>>;
// Asked once, for every file whose edits their texts alone cannot place, once the whole transcript
// is read.
using SessionChanges = std::function<LinesByFile(std::span<const FileToPlace> files, const SessionTimeline& timeline)>;

// The edited files whose lines were placed by a guess, each file once.
struct PlacementGuesses {
  // An edit's text stands more than once in the file, and which copy the session changed could
  // not be told.
  std::vector<std::string> copies;
  // An edit's text is gone from the file, and commits that may be another's changed lines there
  // since the session started.
  std::vector<std::string> lines;
  // An edit's text is gone from the file, or a `Write` left no patch, and what changed there since
  // the session started could not be told: the file's lines against HEAD, or the whole file, were
  // taken.
  std::vector<std::string> unknown_start;
};

// The transcript is read as given (not joined to `root`); relative edited paths are joined to
// `working_folder`, the agent's, which `root` is or lies above. Edited files that resolve
// outside `root` are left out. Fails when the transcript cannot be read or a non-blank line is
// not JSON; there is no partial scope.
// An edit covers the lines where its "old_string" and "new_string" differ, not the whole lines
// the two share at their start and at their end; one that only took whole lines away covers
// none, as Git's diff shows no line for it. Its texts are found whatever line ends the file
// uses: an agent reads a file with CR LF line ends as one with line feeds alone.
// An `Edit` whose text is no longer in its file (the agent edited it again), or that deleted
// without a text left to find, covers that file's lines in `session_changes`; the whole file
// where that cannot tell. One whose text stands more than once in its file covers the
// occurrences whose changed lines touch those lines; the first where none does or Git cannot
// tell. A `Write`'s patch (the "structuredPatch" of the "toolUseResult" on the line of the tool
// result that names the use's id) is placed hunk by hunk as the pairs of a `MultiEdit` are; a
// `Write` that created its file, or one whose transcript keeps no patch, covers that file's lines
// in `session_changes`, the whole file where that cannot tell. Files placed by a guess go to
// `guesses`. Git is asked once, about such files alone, and told when the session's turns ran;
// `timeline` is set to that (an entry's "timestamp", UTC in ISO 8601 form; a turn begins with the
// user's prompt).
Expected<DiffScope> transcript_scope(std::string_view root, std::string_view working_folder,
                                     std::string_view transcript_path, const SessionChanges& session_changes,
                                     PlacementGuesses& guesses, SessionTimeline& timeline);

// Adds the edits found anywhere inside `value` to `scope`; with nothing to ask, an `Edit` whose
// text is gone covers its whole file, and one whose text stands more than once its first.
void collect_tool_uses(std::string_view root, const Json& value, DiffScope& scope);

// Wraps a failed transcript read in "reading Claude transcript {path}".
Error context_reading_transcript(Error error, std::string_view transcript_path);

}  // namespace ravlet::mcp
