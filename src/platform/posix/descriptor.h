#pragma once
// Descriptor-level helpers of the POSIX side of the platform layer. Not for use outside it.

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/dir.h"
#include "platform/file_handle.h"
#include "util/error.h"

namespace ravlet::platform::posix {

inline int fd(const FileHandle& file) { return static_cast<int>(file.get()); }

FileType type_from_mode(mode_t mode);

// Writes all of `text`, retrying interrupted and partial writes.
Status write_all(int fd, std::string_view text);

}  // namespace ravlet::platform::posix
