#pragma once

#include <filesystem>

namespace ravlet::platform {

// True when the file system gives metadata for `path`, whatever kind of entry it is
// (links are followed). Any failure to get metadata counts as absent.
bool path_exists(const std::filesystem::path& path);

}  // namespace ravlet::platform
