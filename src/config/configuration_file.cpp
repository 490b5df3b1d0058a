/*
 * Reads a configuration file whole, up to kConfigurationFileLimitBytes, and sorts the outcome
 * three ways: valid UTF-8 text, a file too large that is set aside with a notice instead of
 * failing, or any other failure returned as the error.
 */
#include "config/configuration_file.h"

#include <fmt/format.h>

#include "platform/dir.h"
#include "util/filesystem_path.h"
#include "util/utf8_text.h"

namespace ravlet {

Expected<ConfigurationFileRead> read_configuration_file(const std::filesystem::path& path) {
  Expected<std::string> content = platform::read_regular_file(path_to_utf8(path), kConfigurationFileLimitBytes);
  if (!content) {
    // Only the too-large case becomes a notice; a missing or unreadable file stays an error for
    // the caller to handle.
    if (!content.error().is_input_too_large()) return std::move(content).error();
    return ConfigurationFileRead{std::nullopt, configuration_read_notice(path, content.error())};
  }
  if (!is_valid_utf8(*content)) return Error("file contents are not valid UTF-8");
  return ConfigurationFileRead{std::move(*content), std::nullopt};
}

Diagnostic configuration_read_notice(const std::filesystem::path& path, const Error& error) {
  return Diagnostic{Stage::config, path_to_utf8(path),
                    fmt::format("reading {}: {}", path_to_utf8(path.filename()), error.chain())};
}

}  // namespace ravlet
