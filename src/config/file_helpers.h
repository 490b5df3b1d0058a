#pragma once
// Reading and writing the user's project files, with the error contexts those writes carry.

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "platform/input_limit.h"
#include "util/filesystem_path.h"
#include "util/error.h"
#include "util/utf8_text.h"

namespace ravlet {

// The whole file as UTF-8 text, up to `limit` bytes; a missing file reads as empty text. Other read
// errors carry the context "reading {path}"; bytes that are not UTF-8 fail with "{path} is not
// valid UTF-8".
Expected<std::string> read_file_if_exists(const std::filesystem::path& path,
                                          std::size_t limit = platform::kInputLimitBytes);

template <typename T>
Expected<T> context_validating_pyproject(Expected<T> result, const std::filesystem::path& path) {
  return std::move(result).context(
      fmt::format("validating {} before appending [tool.ravlet] \u2014 refusing to modify", path_to_utf8(path)));
}

template <typename T>
Expected<T> context_writing(Expected<T> result, const std::filesystem::path& path) {
  return std::move(result).context(fmt::format("writing {}", path_to_utf8(path)));
}

template <typename T>
Expected<T> context_appending(Expected<T> result, const std::filesystem::path& path) {
  return std::move(result).context(fmt::format("appending {}", path_to_utf8(path)));
}

}  // namespace ravlet
