#pragma once

#include <span>
#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet {

// Writes `text` and a line break to standard output in one locked write and flushes.
// A reader that went away (closed pipe) counts as success, so `| head` ends normally.
Status print_stdout_line(std::string_view text);
// The same for a text held in consecutive pieces, printed without joining them first.
Status print_stdout_line(std::span<const std::string> pieces);

}  // namespace ravlet
