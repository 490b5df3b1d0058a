#pragma once
// Whole-file rewrites and moves that never overwrite or remove a file someone else put there.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet::platform {

enum class ReplaceStep : std::uint8_t { creating, writing, syncing, replacing };

struct ReplaceFailure {
  ReplaceStep step = ReplaceStep::creating;
  std::string temp_path;  // the temporary file of the failed step
};

// Replaces `target` with `content` in one rename: the content goes to a temporary file beside
// it, is synced, and the file is renamed over `target` (a link there is replaced, not followed).
// The temporary file is `temp_path`, or when anything is there already `temp_path` with ".1",
// ".2", ... added: it is always created new, so nothing that was there is written through,
// truncated or removed. A regular file at `target` passes its permission bits on to the new one,
// which is readable by its owner alone until it has them, and its owner and group where the
// process may give them (on Windows: its read-only, hidden and system attributes, while owner
// and access rules come from the folder, as for any new file there); a new file gets the
// default mode. On failure the temporary file is removed again, `target` is left as it was, and
// `failure` (when given) says which step failed.
Status replace_file(const std::string& target, std::string_view content, const std::string& temp_path,
                    ReplaceFailure* failure = nullptr);
// The same with the temporary file `<target>.tmp`.
Status replace_file(const std::string& target, std::string_view content);

// Writes one piece of a rewrite's content to the temporary file.
using PieceWriter = std::function<Status(std::string_view piece)>;
// The same, the content handed to `write` piece by piece by `produce`, so that a large file is
// rewritten without being held whole. A failure of `produce` is a failure of the step `writing`.
Status replace_file_in_pieces(const std::string& target, const std::function<Status(const PieceWriter& write)>& produce,
                              const std::string& temp_path, ReplaceFailure* failure = nullptr);

// Removes what killed writers left at `temp_path` and its numbered names: files and links (never
// what a link names); a directory, and anything that cannot be removed, stays. Only for a caller
// that holds the lock every writer of the target takes, since a running writer's file is among
// these names too.
void remove_leftover_temp_files(const std::string& temp_path);

// Renames `path` to `new_path`, or when anything is there already to `new_path` with ".1", ".2",
// ... added; nothing is ever replaced. Returns the name it was given.
Expected<std::string> rename_to_free_name(const std::string& path, const std::string& new_path);

}  // namespace ravlet::platform
