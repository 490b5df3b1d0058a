#pragma once
// Descriptor-level helpers shared by the POSIX side of the platform layer. Not for use outside it.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet::platform::posix {

// Appends everything left on `fd` to `content`; fails with the OS error of a failed read, or
// once more than `limit` bytes arrived, so that an endless source cannot exhaust memory.
Status read_to_end(int fd, std::string& content, std::size_t limit);

// Writes all of `content`, repeating partial and interrupted writes; a write that accepts no
// bytes is a failure.
Status write_all(int fd, std::string_view content);

}  // namespace ravlet::platform::posix
