#pragma once
// The lines an agent changed in its session, read from the agent's transcript: each `Edit`
// covers the lines that now hold its inserted text, each `Write` the whole file.

#include <string>
#include <string_view>

#include "diff/scope.h"
#include "mcp/rpc/rpc.h"
#include "util/error.h"

namespace ravlet::mcp {

// The transcript is read as given (not joined to `root`); relative edited paths are joined to
// `root`. Edited files that resolve outside `root` are left out. Fails when the transcript
// cannot be read or a non-blank line is not JSON; there is no partial scope.
Expected<DiffScope> transcript_scope(std::string_view root, std::string_view transcript_path);

// Adds the edits found anywhere inside `value` to `scope`.
void collect_tool_uses(std::string_view root, const Json& value, DiffScope& scope);

// One `Edit`: the lines its "new_string" now occupies in `path`, else the whole file.
void record_edit_range(const std::string& path, const Json& input, DiffScope& scope);

// Wraps a failed transcript read in "reading Claude transcript {path}".
Error context_reading_transcript(Error error, std::string_view transcript_path);

}  // namespace ravlet::mcp
