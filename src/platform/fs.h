#pragma once
// File-system access: whole-file reads and writes that never leave a half-written target.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet::platform {

// Reads the whole file as bytes. Failures carry the OS error (see Error::is_not_found).
Expected<std::string> read_file(const std::filesystem::path& path);

// The size of the file in bytes, following links; 0 when it cannot be read. A hint for
// scheduling, never a substitute for reading.
std::uint64_t file_size_hint(const std::string& path);

// Writes `content` to `temp_path`, syncs it, then renames it over `target` in one step.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                    std::string_view content);

// Creates the directory and every missing ancestor; an existing directory is fine.
Status create_directories(const std::filesystem::path& path);

}  // namespace ravlet::platform
