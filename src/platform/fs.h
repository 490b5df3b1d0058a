#pragma once
// File-system access: whole-file reads and directories. Whole-file rewrites: replace_file.h.
// Paths are UTF-8 texts (on Windows a std::filesystem::path made from a plain string is not).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input_limit.h"
#include "util/error.h"

namespace ravlet::platform {

// Reads the whole file as bytes, up to `limit` (see input_limit.h). Failures carry the OS error
// (see Error::is_not_found). Opens whatever the caller names, a pipe included and waited for:
// files of a scanned tree go through `read_regular_file` (dir.h) instead.
Expected<std::string> read_file(const std::string& path, std::size_t limit = kInputLimitBytes);

// The size of the file in bytes, following links; 0 when it cannot be read. A hint for
// scheduling, never a substitute for reading.
std::uint64_t file_size_hint(const std::string& path);

// Creates the directory and every missing ancestor; an existing directory is fine.
Status create_directories(const std::string& path);

}  // namespace ravlet::platform
