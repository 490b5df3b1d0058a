#pragma once
// Finding and reading the configuration of a scan root: `ravlet.toml`, else the `[tool.ravlet]`
// table of `pyproject.toml`, else the built-in values. Both roads read the files anew every call.

#include <filesystem>
#include <vector>

#include "config/config.h"
#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

struct ConfigLoad {
  Config config;
  // Every problem met while loading, stage config, in the order met.
  std::vector<Diagnostic> diagnostics;
};

// Never fails: a configuration that cannot be read, parsed or validated is replaced by the
// built-in one, and the problem becomes a diagnostic. Unknown keys alone keep the configuration.
ConfigLoad load_config(const std::filesystem::path& root);

// Returns the problem instead, and writes one standard-error line per unknown key.
Expected<Config> try_load_config(const std::filesystem::path& root);

}  // namespace ravlet
