#pragma once
// How every configuration file is read, whoever reads it: ravlet's own, pyproject.toml for each
// table ravlet or its test selection takes from it, pytest's files and package.json.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

// The most of a configuration file that is read. A file past it is set aside unread. The whole
// commented configuration is under 4 KB, and a pyproject.toml seldom passes 100 KB; parsing TOML
// takes about 35 bytes of memory per byte, so this keeps each configuration read within some
// 40 MB, also when the gate reads the configurations of many nested projects.
inline constexpr std::size_t kConfigurationFileLimitBytes = std::size_t{1} << 20;

// A configuration file read whole as UTF-8 text, or set aside.
struct ConfigurationFileRead {
  // Absent when the file was set aside.
  std::optional<std::string> text;
  // Why the file was set aside: a file past the limit is read no further, and its reader goes on
  // as without it. The notice names the file as given and says "reading {name}: {why}", as the
  // scan's configuration notices do; every road shows it as the command line shows those.
  std::optional<Diagnostic> set_aside;
};

// Any other failure (the file is missing, cannot be read or is not UTF-8 text) is the error, which
// each reader handles as its file requires.
Expected<ConfigurationFileRead> read_configuration_file(const std::filesystem::path& path);

// The notice of a configuration file that could not be used as it stands: "reading {name}: {why}".
Diagnostic configuration_read_notice(const std::filesystem::path& path, const Error& error);

}  // namespace ravlet
