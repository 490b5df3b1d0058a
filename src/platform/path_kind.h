#pragma once

#include <string_view>

namespace ravlet::platform {

enum class PathKind { absent, directory, regular_file, other };

// What the file system holds at `path`, following links. Any failure to get metadata counts
// as absent.
PathKind path_kind(std::string_view path);

}  // namespace ravlet::platform
