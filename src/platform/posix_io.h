#pragma once
// Descriptor-level helpers shared by the POSIX side of the platform layer. Not for use outside it.

#include <string>

namespace ravlet::platform::posix {

// Appends everything left on `fd` to `content`; returns 0, or the errno of the failed read.
int read_to_end(int fd, std::string& content);

}  // namespace ravlet::platform::posix
