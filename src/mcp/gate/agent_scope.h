#pragma once
// The lines an agent changed in its session, read from the agent's transcript: each `Edit`, and
// each pair of a `MultiEdit`, covers the lines that now hold its inserted text, each `Write`
// the whole file.

#include <functional>
#include <string>
#include <string_view>

#include "diff/scope.h"
#include "mcp/rpc/rpc.h"
#include "util/error.h"

namespace ravlet::mcp {

// The lines of the working tree that differ from HEAD, untracked sources whole.
using LinesAgainstHead = std::function<Expected<DiffScope>()>;

// The transcript is read as given (not joined to `root`); relative edited paths are joined to
// `working_folder`, the agent's, which `root` is or lies above. Edited files that resolve
// outside `root` are left out. Fails when the transcript cannot be read or a non-blank line is
// not JSON; there is no partial scope.
// An `Edit` whose text is no longer in its file (the agent edited it again) covers that file's
// lines in `lines_against_head`; the whole file where that cannot tell (it fails, or the file
// lies in a repository nested below `root`). One whose text stands more than once in its file
// covers the occurrences that touch those lines; the first where none does or Git cannot tell.
// Git is asked once for all such edits, and not at all without them.
Expected<DiffScope> transcript_scope(std::string_view root, std::string_view working_folder,
                                     std::string_view transcript_path, const LinesAgainstHead& lines_against_head);

// Adds the edits found anywhere inside `value` to `scope`; with nothing to ask, an `Edit` whose
// text is gone covers its whole file, and one whose text stands more than once its first.
void collect_tool_uses(std::string_view root, const Json& value, DiffScope& scope);

// Wraps a failed transcript read in "reading Claude transcript {path}".
Error context_reading_transcript(Error error, std::string_view transcript_path);

}  // namespace ravlet::mcp
