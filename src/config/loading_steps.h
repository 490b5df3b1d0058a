#pragma once
// Internal: the steps that `load_config` and `try_load_config` share, open for tests.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "config/config.h"
#include "config/pyproject_read.h"
#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

struct ConfigSource {
  enum class Kind { Standalone, Pyproject, Absent };
  Kind kind = Kind::Absent;
  std::string text;  // Standalone: the whole of ravlet.toml
  // Pyproject: the parsed pyproject.toml, kept whole so that `value` (tool.ravlet) stays valid.
  std::shared_ptr<const toml::table> pyproject;
  const toml::node* value = nullptr;
};

struct LocatedSource {
  ConfigSource source;
  std::vector<Diagnostic> diagnostics;  // at most one
  // The strict road's view of the same read: only an unreadable ravlet.toml fails it.
  std::optional<Error> strict_error;
  // Set when pyproject.toml was read (there is no ravlet.toml): its text, when it is UTF-8 text.
  std::optional<PyprojectRead> pyproject;
  // The diagnostic, when it says the file was set aside for its size.
  std::optional<Diagnostic> too_large;
  // Why pyproject.toml was set aside: the strict road reads such a file as no configuration.
  std::optional<Error> pyproject_error;
};

struct ParsedConfig {
  Config config;
  std::vector<std::string> unknown_keys;  // byte order, no repeats
};

LocatedSource locate_config_source(const std::filesystem::path& root);
Expected<ParsedConfig> parse_config_source(const ConfigSource& source);

std::vector<std::string> collect_unknown_config_keys(const toml::table& user);

std::vector<std::filesystem::path> resolve_config_roots(const std::vector<std::filesystem::path>& roots,
                                                        const std::filesystem::path& scan_root);
void apply_default_excludes(Config& config);

}  // namespace ravlet
