#include "config/load.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "util/utf8_text.h"
#include "config/file_helpers.h"
#include "config/loading_steps.h"
#include "util/filesystem_path.h"
#include "config/toml_reading.h"
#include "platform/console.h"
#include "platform/dir.h"
#include "platform/path_status.h"
#include "util/glob.h"
#include "util/reading_context.h"

namespace ravlet {
namespace {

constexpr std::string_view kStandaloneName = "ravlet.toml";
constexpr std::string_view kPyprojectName = "pyproject.toml";
constexpr std::string_view kStandaloneLabel = "ravlet.toml";
constexpr std::string_view kPyprojectLabel = "[tool.ravlet] in pyproject.toml";

// The file as UTF-8 text; bytes that are not text fail like any other read.
Expected<std::string> read_text_file(const std::filesystem::path& path) {
  auto content = platform::read_regular_file(path.string());
  if (content && !is_valid_utf8(*content)) return Error("file contents are not valid UTF-8");
  return content;
}

Diagnostic config_diagnostic(std::optional<std::string> file, std::string message) {
  return Diagnostic{Stage::config, std::move(file), std::move(message)};
}

// The pyproject source when the document has a `tool` table holding `ravlet`; Absent otherwise.
ConfigSource pyproject_source(toml::table document) {
  auto shared = std::make_shared<const toml::table>(std::move(document));
  const toml::table* tool = shared->get_as<toml::table>("tool");
  if (tool == nullptr) return {};
  const toml::node* ravlet = tool->get("ravlet");
  if (ravlet == nullptr) return {};
  ConfigSource source;
  source.kind = ConfigSource::Kind::Pyproject;
  source.pyproject = std::move(shared);
  source.value = ravlet;
  return source;
}

std::optional<std::string> config_file_path(const std::filesystem::path& root, ConfigSource::Kind kind) {
  switch (kind) {
    case ConfigSource::Kind::Standalone:
      return path_to_utf8(root / kStandaloneName);
    case ConfigSource::Kind::Pyproject:
      return path_to_utf8(root / kPyprojectName);
    case ConfigSource::Kind::Absent:
      break;
  }
  return std::nullopt;
}

void append_unique(std::vector<std::string>& list, std::string_view glob) {
  if (std::find(list.begin(), list.end(), glob) == list.end()) list.emplace_back(glob);
}

void finish_loading(Config& config, const std::filesystem::path& root) {
  config.roots = resolve_config_roots(config.roots, root);
  apply_default_excludes(config);
}

}  // namespace

LocatedSource locate_config_source(const std::filesystem::path& root) {
  const std::filesystem::path standalone = root / kStandaloneName;
  if (platform::path_exists(standalone)) {
    auto text = read_text_file(standalone);
    if (!text) {
      return {{}, {config_diagnostic(path_to_utf8(standalone), fmt::format("reading ravlet.toml: {}", text.error().chain()))}};
    }
    ConfigSource source;
    source.kind = ConfigSource::Kind::Standalone;
    source.text = std::move(*text);
    return {std::move(source), {}};
  }

  const std::filesystem::path pyproject = root / kPyprojectName;
  auto text = read_text_file(pyproject);
  if (!text) {
    if (text.error().is_not_found()) return {};
    return {{}, {config_diagnostic(path_to_utf8(pyproject), fmt::format("reading pyproject.toml: {}", text.error().chain()))}};
  }
  auto document = config_toml::parse_document(*text);
  if (!document) {
    return {{}, {config_diagnostic(path_to_utf8(pyproject), fmt::format("parsing pyproject.toml: {}", document.error().chain()))}};
  }
  return {pyproject_source(std::move(*document)), {}};
}

Expected<ConfigSource> locate_config_source_lenient(const std::filesystem::path& root) {
  const std::filesystem::path standalone = root / kStandaloneName;
  if (platform::path_exists(standalone)) {
    auto text = read_text_file(standalone);
    if (!text) return with_reading_context(std::move(text), standalone).error();
    ConfigSource source;
    source.kind = ConfigSource::Kind::Standalone;
    source.text = std::move(*text);
    return source;
  }
  // The strict callers treat an unusable pyproject.toml as no configuration at all.
  auto text = read_text_file(root / kPyprojectName);
  if (!text) return ConfigSource{};
  auto document = config_toml::parse_document(*text);
  if (!document) return ConfigSource{};
  return pyproject_source(std::move(*document));
}

Expected<ParsedConfig> parse_config_source(const ConfigSource& source) {
  std::optional<toml::table> standalone_document;
  const toml::node* value = nullptr;
  std::string_view label;
  switch (source.kind) {
    case ConfigSource::Kind::Absent:
      return ParsedConfig{};
    case ConfigSource::Kind::Standalone: {
      auto document = config_toml::parse_document(source.text);
      if (!document) return std::move(document).context("parsing ravlet.toml").error();
      standalone_document = std::move(*document);
      value = &*standalone_document;
      label = kStandaloneLabel;
      break;
    }
    case ConfigSource::Kind::Pyproject:
      value = source.value;
      label = kPyprojectLabel;
      break;
  }

  ParsedConfig parsed;
  if (const toml::table* table = value->as_table()) parsed.unknown_keys = collect_unknown_config_keys(*table);
  auto config = deserialize_config(*value);
  if (!config) return std::move(config).context(fmt::format("parsing {}", label)).error();
  parsed.config = std::move(*config);
  return parsed;
}

void collect_unknown_table_keys(std::string_view prefix, const toml::table& user, const toml::table& known,
                                std::vector<std::string>& names) {
  for (const auto& [key, value] : user) {
    if (known.contains(key.str())) continue;
    names.push_back(prefix.empty() ? std::string(key.str()) : fmt::format("{}.{}", prefix, key.str()));
  }
}

std::vector<std::string> collect_unknown_config_keys(const toml::table& user) {
  static const toml::table known = serialize_config(Config{});
  static const toml::table forbidden_rule_keys{{"from", ""}, {"to", ""}};
  std::vector<std::string> names;
  collect_unknown_table_keys("", user, known, names);

  for (std::string_view section :
       {"cache", "duplication", "dead_code", "cycles", "boundaries", "action", "gate", "self_improvement"}) {
    const toml::table* user_section = user.get_as<toml::table>(section);
    if (user_section == nullptr) continue;
    const toml::table& known_section = *known.get_as<toml::table>(section);
    collect_unknown_table_keys(section, *user_section, known_section, names);

    if (section == "duplication") {
      if (const toml::table* semantic = user_section->get_as<toml::table>("semantic")) {
        collect_unknown_table_keys("duplication.semantic", *semantic, *known_section.get_as<toml::table>("semantic"),
                                   names);
      }
    } else if (section == "boundaries") {
      if (const toml::array* forbidden = user_section->get_as<toml::array>("forbidden")) {
        for (std::size_t i = 0; i < forbidden->size(); ++i) {
          // Elements that are not tables still take up their position.
          if (const toml::table* rule = forbidden->get(i)->as_table()) {
            collect_unknown_table_keys(fmt::format("boundaries.forbidden[{}]", i), *rule, forbidden_rule_keys, names);
          }
        }
      }
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::filesystem::path> resolve_config_roots(const std::vector<std::filesystem::path>& roots,
                                                        const std::filesystem::path& scan_root) {
  std::vector<std::filesystem::path> resolved;
  resolved.reserve(roots.size());
  for (const std::filesystem::path& root : roots) resolved.push_back(scan_root / root);
  return resolved;
}

void apply_default_excludes(Config& config) {
  for (std::string_view glob : DEFAULT_EXCLUDE_GLOBS) append_unique(config.exclude, glob);
  for (std::string_view glob : DEFAULT_TEST_GLOBS) {
    append_unique(config.duplication.exclude, glob);
    append_unique(config.smells.exclude, glob);
    append_unique(config.cycles.exclude, glob);
  }
}

Status validate_glob_list(std::string_view name, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    auto glob = Glob::parse(pattern, GlobOptions{});
    if (!glob) return Error::format("invalid glob in {} ({}): {}", name, pattern, glob.error().chain());
  }
  return {};
}

Status validate_config_globs(const Config& config) {
  const std::pair<std::string_view, const std::vector<std::string>*> lists[] = {
      {"exclude", &config.exclude},
      {"duplication.exclude", &config.duplication.exclude},
      {"dead_code.entry_points", &config.dead_code.entry_points},
      {"dead_code.entrypoints", &config.dead_code.entrypoints},
      {"cycles.exclude", &config.cycles.exclude},
      {"smells.exclude", &config.smells.exclude},
  };
  for (const auto& [name, patterns] : lists) {
    if (Status status = validate_glob_list(name, *patterns); !status) return status;
  }
  return {};
}

ConfigLoad load_config(const std::filesystem::path& root) {
  LocatedSource located = locate_config_source(root);
  ConfigLoad load;
  load.diagnostics = std::move(located.diagnostics);
  std::optional<std::string> file = config_file_path(root, located.source.kind);

  auto parsed = parse_config_source(located.source);
  if (parsed) {
    if (!parsed->unknown_keys.empty()) {
      load.diagnostics.push_back(config_diagnostic(
          file, fmt::format("unknown config key(s): {} (ignored)", fmt::join(parsed->unknown_keys, ", "))));
    }
    load.config = std::move(parsed->config);
  } else {
    load.diagnostics.push_back(config_diagnostic(file, parsed.error().chain()));
  }

  finish_loading(load.config, root);
  if (Status status = validate_config_globs(load.config); !status) {
    load.diagnostics.push_back(config_diagnostic(file, status.error().chain()));
    load.config = Config{};
    finish_loading(load.config, root);
  }
  return load;
}

Expected<Config> try_load_config(const std::filesystem::path& root) {
  auto source = locate_config_source_lenient(root);
  if (!source) return std::move(source).error();
  auto parsed = parse_config_source(*source);
  if (!parsed) return std::move(parsed).error();
  for (const std::string& key : parsed->unknown_keys) {
    platform::write_stderr(
        fmt::format("[ravlet] config: unknown key `{}` (ignored)\n", escape_control_characters(key)));
  }
  Config config = std::move(parsed->config);
  finish_loading(config, root);
  if (Status status = validate_config_globs(config); !status) return std::move(status).error();
  return config;
}

}  // namespace ravlet
