#pragma once
// The commented default configuration that `init` gives a project, as `ravlet.toml` or appended
// to `pyproject.toml` under `tool.ravlet`.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace ravlet {

// 81 lines, each ending in a line feed. Fixed text: it documents the defaults, it is not
// generated from them.
extern const std::string_view kDefaultConfigTemplate;

// The outcome when the project's configuration already lives in pyproject.toml.
extern const std::string_view kPyprojectKeptOutcome;

// Writes the template and returns the one-line outcome. Never overwrites an existing
// configuration (a ravlet.toml, or [tool.ravlet] tables in pyproject.toml, which a new ravlet.toml
// would shadow) and never touches a pyproject.toml that is not valid TOML before or after.
Expected<std::string> write_default_config(const std::filesystem::path& root, bool keep_self_improvement,
                                           bool use_pyproject);

// Every table header moved under `tool.ravlet`, line by line.
std::string template_for_pyproject(std::string_view text);
// One line without its ending, converted and followed by a line feed.
std::string pyproject_template_line(std::string_view line);

}  // namespace ravlet
