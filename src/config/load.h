#pragma once
// Finding and reading the configuration of a scan root: `ravlet.toml`, else the `[tool.ravlet]`
// table of `pyproject.toml`, else the built-in values. Every call reads the files anew.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/compiled_globs.h"
#include "config/config.h"
#include "config/configuration_file.h"
#include "config/pyproject_read.h"
#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

struct ConfigLoad {
  Config config;
  // Every problem met while loading, stage config, in the order met.
  std::vector<Diagnostic> diagnostics;
  // The glob lists of `config`, compiled; absent only in a load built by hand.
  std::optional<CompiledGlobs> globs;
  // Set when loading read pyproject.toml (there is no ravlet.toml), so that the scan reads it no more.
  std::optional<PyprojectRead> pyproject;
  // The file the configuration was read from, as the diagnostics name it; none without one.
  std::optional<std::string> file;
  // The diagnostic of the configuration's file when it was set aside for its size (it is among
  // `diagnostics` too): what every reader of configuration files says of such a file.
  std::optional<Diagnostic> too_large;
};

// One read of a root's configuration files that answers both roads: the lenient load a scan
// runs on, and the strict road's outcome for the steps that ask for it.
class RootConfig {
 public:
  RootConfig() = default;
  RootConfig(RootConfig&& other) noexcept;
  RootConfig& operator=(RootConfig&& other) noexcept;

  // What `load_config` returns.
  ConfigLoad load;

  // What `try_load_config` returns; on success the configuration is `load.config`. The first
  // call writes the lines of the unknown keys and of the accept texts that hold control
  // characters: a command or tool call that asks from several steps names each once.
  Expected<const Config*> strict() const;

  // The strict road's outcome for a step that reports on the configuration as the user wrote
  // it: a pyproject.toml set aside (unreadable, past the limit, not valid TOML), which the strict
  // road reads as no configuration at all, fails it too.
  Expected<const Config*> as_written() const;

  // The caller shows the load's diagnostics, which name the same; `strict` then writes none of
  // its lines.
  void diagnostics_shown() const;
  // The caller shows the notices that change what is hidden (tolvin's `hiding_notices`): `strict`
  // then writes none of the lines they hold.
  void hiding_notices_shown() const;

  // The file could not be used as it stands and the built-in configuration took its place: the
  // diagnostics say why.
  bool set_aside() const { return set_aside_; }

  // Where the strict road reads the configuration, the diagnostics of what in `[accept]` hides
  // nothing: the keys that name no pillar or detector (in the words of the load's unknown keys,
  // naming those alone), then each text that holds a control character.
  std::vector<Diagnostic> accept_notices() const;

  // A load built by hand stands for both roads; globs it lacks are compiled as `load_config`
  // would compile them.
  static RootConfig built(ConfigLoad load, const std::filesystem::path& root);

 private:
  friend RootConfig read_root_config(const std::filesystem::path& root);

  static constexpr unsigned kUnknownKeyLines = 1;
  static constexpr unsigned kAcceptTextLines = 2;

  std::optional<Error> strict_failure_;
  std::optional<Error> pyproject_failure_;
  std::vector<std::string> unknown_keys_;
  // Those of `unknown_keys_` under `[accept]`: their lines are among the accept notices.
  std::vector<std::string> unknown_accept_keys_;
  std::vector<Diagnostic> accept_text_notices_;
  bool set_aside_ = false;
  // The lines `strict` no longer writes. Steps of one call ask from several threads.
  mutable std::atomic<unsigned> lines_written_{0};
};

RootConfig read_root_config(const std::filesystem::path& root);

// Never fails: a configuration that cannot be read, parsed or validated is replaced by the
// built-in one, and the problem becomes a diagnostic. Unknown keys alone keep the configuration.
ConfigLoad load_config(const std::filesystem::path& root);

// Fills `globs` of a load built by hand, with the same fallback as `load_config` (the problem
// becomes a diagnostic without a file); a load that has them is left alone.
void compile_loaded_globs(ConfigLoad& load, const std::filesystem::path& root);

// Returns the problem instead, and writes one standard-error line per unknown key.
Expected<Config> try_load_config(const std::filesystem::path& root);

// Whether `folder` holds a configuration of its own: an entry named `ravlet.toml`, of any kind,
// or a regular `pyproject.toml` with a `[tool.ravlet]` table. No link is followed to tell; an
// entry whose kind cannot be read, and a `pyproject.toml` that cannot be read as TOML, count
// as a configuration, which loading will report.
bool has_own_configuration(const std::filesystem::path& folder);

// The resolved `roots`, as the module graph takes them.
std::vector<std::string> graph_roots(const Config& config);

// The root's pyproject.toml, read as `load_config` reads it; a file past the limit of a
// configuration file is set aside with its notice.
PyprojectRead read_pyproject(const std::filesystem::path& root);

}  // namespace ravlet
