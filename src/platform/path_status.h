#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ravlet::platform {

// True when the file system gives metadata for `path`, whatever kind of entry it is
// (links are followed). Any failure to get metadata counts as absent.
bool path_exists(const std::string& path);

// The last modification time in whole UNIX seconds, links followed; nothing when the metadata
// cannot be read or the time lies before 1970.
std::optional<std::uint64_t> modified_unix_seconds(const std::string& path);

}  // namespace ravlet::platform
