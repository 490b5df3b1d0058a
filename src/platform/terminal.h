#pragma once
// Talking to a person at a terminal: questions on standard error, answers from standard input.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet::platform {

// Writes all of `text` to standard error, reporting a failed write.
Status write_stderr_checked(std::string_view text);

// Standard error is unbuffered; this only reports a stream that is already broken.
Status flush_stderr();

// One line of standard input without its line feed, read byte by byte so that later questions
// still find their own lines. The end of input gives the text read so far. Lines longer than
// `limit` bytes are cut there.
Expected<std::string> read_stdin_line(std::size_t limit = 4096);

// A list drawn on standard error that the arrow keys move through and Enter chooses. Returns
// the chosen index, or nothing when Escape, q or Ctrl-C cancels. Both streams must be
// terminals. After a choice one line with the prompt and the item stays on the terminal.
Expected<std::optional<std::size_t>> select_from_list(std::string_view prompt,
                                                      const std::vector<std::string>& items,
                                                      std::size_t default_index);

}  // namespace ravlet::platform
