/*
 * Finds and reads the project configuration, either ravlet.toml or the `ravlet` entry under `tool`
 * in pyproject.toml, and parses it. The loaded configuration then has its roots resolved against
 * the scan root, gets the default excludes, and has its globs compiled, falling back to the
 * built-in configuration when they do not compile. read_root_config collects every notice into a
 * ConfigLoad and records the failure that the strict road reports. RootConfig::strict and
 * as_written decide whether the configuration may be used. The atomic lines_written_ bits make the
 * unknown-key lines and accept notices reach stderr at most once per RootConfig. When ravlet.toml
 * exists, pyproject.toml is not read.
 */
#include "config/load.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "util/utf8_text.h"
#include "config/file_helpers.h"
#include "config/loading_steps.h"
#include "util/filesystem_path.h"
#include "config/toml_reading.h"
#include "platform/console.h"
#include "platform/dir.h"
#include "platform/input_limit.h"
#include "platform/path_status.h"
#include "platform/paths.h"
#include "util/reading_context.h"
#include "util/toml_text.h"

namespace ravlet {
namespace {

// Names are joined onto the root; labels go into the "parsing {}" error context.
constexpr std::string_view kStandaloneName = "ravlet.toml";
constexpr std::string_view kPyprojectName = "pyproject.toml";
constexpr std::string_view kStandaloneLabel = "ravlet.toml";
constexpr std::string_view kPyprojectLabel = "[tool.ravlet] in pyproject.toml";

// The file as UTF-8 text. For the configuration a file set aside for its size fails like any
// other read; its notice reads as theirs do.
Expected<std::string> read_text_file(const std::filesystem::path& path) {
  Expected<ConfigurationFileRead> read = read_configuration_file(path);
  if (!read) return std::move(read).error();
  // A file too large to read becomes an input-too-large error at the configuration limit.
  if (read->set_aside) return platform::input_too_large(kConfigurationFileLimitBytes);
  return std::move(*read->text);
}

Diagnostic config_diagnostic(std::optional<std::string> file, std::string message) {
  return Diagnostic{Stage::config, std::move(file), std::move(message)};
}

// The pyproject source when the document has a `tool` table holding `ravlet`; Absent otherwise.
ConfigSource pyproject_source(toml::table document) {
  // Shared ownership keeps the table alive while source.value, a pointer into it, is in use.
  auto shared = std::make_shared<const toml::table>(std::move(document));
  const toml::table* tool = shared->get_as<toml::table>("tool");
  // No `tool` table or no `ravlet` key gives an Absent source; the `ravlet` node may be any TOML
  // value.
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
  // Absent yields no file, so its diagnostics name none.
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
  // Linear search; the first occurrence and the existing order are kept.
  if (std::find(list.begin(), list.end(), glob) == list.end()) list.emplace_back(glob);
}

void finish_loading(Config& config, const std::filesystem::path& root) {
  // Roots are resolved before the default excludes are appended.
  config.roots = resolve_config_roots(config.roots, root);
  apply_default_excludes(config);
}

// `told`: keys whose lines were shown in another form, sorted.
void write_unknown_key_lines(const std::vector<std::string>& keys, const std::vector<std::string>& told) {
  for (const std::string& key : keys) {
    // `told` must be sorted for binary_search.
    if (std::binary_search(told.begin(), told.end(), key)) continue;
    platform::write_stderr(
        fmt::format("[ravlet] config: unknown key `{}` (ignored)\n", escape_control_characters(key)));
  }
}

// TOML's escape of a control character, as a user would have typed it between double quotes.
std::string toml_escape_of(char32_t c) {
  switch (c) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c));
  }
}

// C0 controls, DEL and the C1 range.
constexpr bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// A Windows path copied between double quotes turns "\r" and "\f" into control characters, and
// the text then matches no label without a word: each such text is named, with the way out.
std::vector<std::string> accept_control_character_messages(const AcceptedFindings& accept) {
  std::vector<std::string> messages;
  for (const auto& [key, texts] : accept) {
    for (const std::string& text : texts) {
      std::vector<std::string> named;
      // What the user meant: each escape's backslash and letter, as a literal string keeps them.
      std::string meant;
      // A single quote rules out the suggestion, since a TOML literal string cannot hold one.
      bool all_from_backslashes = text.find('\'') == std::string::npos;
      for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = decode_utf8_character(text, at);
        // An undecodable byte (length 0) advances by one and is copied unchanged.
        const std::size_t length = std::max<std::size_t>(character.length, 1);
        if (character.length != 0 && is_control_character(character.code_point)) {
          std::string escape = toml_escape_of(character.code_point);
          if (escape.size() != 2) all_from_backslashes = false;
          // Each escape is named once, in the order first seen.
          if (std::find(named.begin(), named.end(), escape) == named.end()) named.push_back(escape);
          meant += escape;
        } else {
          meant.append(text, at, length);
        }
        at += length;
      }
      if (named.empty()) continue;
      // E.g. "C:\new" typed between double quotes holds a newline, so "\n" is named and 'C:\new'
      // is suggested.
      messages.push_back(fmt::format(
          "accept.{}: {} holds the control character{} {}: between double quotes TOML reads a backslash and the "
          "letter after it as one character; write the text between single quotes{}",
          escape_control_characters(key), quote_toml_string(text), named.size() == 1 ? "" : "s",
          fmt::join(named, ", "), all_from_backslashes ? fmt::format(", '{}'", meant) : std::string()));
    }
  }
  return messages;
}

std::string unknown_keys_message(const std::vector<std::string>& keys) {
  return fmt::format("unknown config key(s): {} (ignored)", fmt::join(keys, ", "));
}

// Of the sorted unknown keys, those under `[accept]`, which accept nothing: the only unknown keys
// that change what is hidden.
std::vector<std::string> unknown_accept_keys(const std::vector<std::string>& keys) {
  // copy_if keeps the input order, so sorted keys give a sorted result.
  std::vector<std::string> accept;
  std::copy_if(keys.begin(), keys.end(), std::back_inserter(accept),
               [](const std::string& key) { return key.starts_with("accept."); });
  return accept;
}

// A configuration whose globs do not compile gives way to the built-in one; returns why.
std::optional<Error> compile_or_fall_back(ConfigLoad& load, const std::filesystem::path& root,
                                          const std::optional<std::string>& file) {
  // On failure, the diagnostic carries the error chain, and the configuration is reset to the
  // default and finished again before recompiling.
  Expected<CompiledGlobs> compiled = compile_config_globs(load.config);
  std::optional<Error> failure;
  if (!compiled) {
    failure = compiled.error();
    load.diagnostics.push_back(config_diagnostic(file, failure->chain()));
    load.config = Config{};
    finish_loading(load.config, root);
    compiled = compile_config_globs(load.config);
    // Checked only in builds without NDEBUG.
    assert(compiled && "the built-in globs compile");
  }
  load.globs = std::move(*compiled);
  return failure;
}

}  // namespace

// The existence of ravlet.toml alone decides the road: when it exists but cannot be read,
// strict_error is set and pyproject.toml is not looked at.
LocatedSource locate_config_source(const std::filesystem::path& root) {
  LocatedSource located;
  const std::filesystem::path standalone = root / kStandaloneName;
  if (platform::path_exists(path_to_utf8(standalone))) {
    auto text = read_text_file(standalone);
    if (!text) {
      located.diagnostics.push_back(configuration_read_notice(standalone, text.error()));
      // front() is the notice just pushed, since `located` starts with no diagnostics.
      if (text.error().is_input_too_large()) located.too_large = located.diagnostics.front();
      located.strict_error = with_reading_context(std::move(text), standalone).error();
      return located;
    }
    located.source.kind = ConfigSource::Kind::Standalone;
    located.source.text = std::move(*text);
    return located;
  }

  // The strict road treats an unusable pyproject.toml as no configuration at all.
  const std::filesystem::path pyproject = root / kPyprojectName;
  // Emplaced before reading, so `pyproject` is set even when the file is missing.
  PyprojectRead& read = located.pyproject.emplace();
  auto text = read_text_file(pyproject);
  if (!text) {
    // A missing pyproject.toml gives no notice and an Absent source.
    if (text.error().is_not_found()) return located;
    located.diagnostics.push_back(configuration_read_notice(pyproject, text.error()));
    if (text.error().is_input_too_large()) {
      located.too_large = located.diagnostics.front();
    } else {
      // Only failures other than size are kept as the read failure.
      read.failure = text.error();
    }
    // Goes to pyproject_error, which as_written reports and strict ignores.
    located.pyproject_error = with_reading_context(std::move(text), pyproject).error();
    return located;
  }
  auto document = config_toml::parse_document(*text);
  // The text is kept even when parsing fails.
  read.text = std::move(*text);
  if (!document) {
    located.diagnostics.push_back(config_diagnostic(
        path_to_utf8(pyproject), fmt::format("parsing pyproject.toml: {}", document.error().chain())));
    located.pyproject_error = std::move(document).context("parsing pyproject.toml").error();
    return located;
  }
  located.source = pyproject_source(std::move(*document));
  return located;
}

bool has_own_configuration(const std::filesystem::path& folder) {
  Expected<platform::FileType> standalone = platform::file_type(path_to_utf8(folder / kStandaloneName), false);
  // Any ravlet.toml entry, of any type, or any lookup error other than not found counts as
  // configuration.
  if (standalone || !standalone.error().is_not_found()) return true;
  Expected<platform::FileType> pyproject = platform::file_type(path_to_utf8(folder / kPyprojectName), false);
  if (!pyproject) return !pyproject.error().is_not_found();
  // E.g. a directory named pyproject.toml counts as no configuration.
  if (*pyproject != platform::FileType::regular) return false;
  LocatedSource located = locate_config_source(folder);
  // A regular pyproject.toml counts when it has a `ravlet` entry or reading or parsing gave a
  // notice.
  return located.source.kind != ConfigSource::Kind::Absent || !located.diagnostics.empty();
}

std::vector<std::string> graph_roots(const Config& config) {
  std::vector<std::string> roots;
  roots.reserve(config.roots.size());
  for (const std::filesystem::path& root : config.roots) roots.push_back(path_to_utf8(root));
  return roots;
}

PyprojectRead read_pyproject(const std::filesystem::path& root) {
  Expected<ConfigurationFileRead> read = read_configuration_file(root / kPyprojectName);
  if (!read) {
    // A missing file gives an empty PyprojectRead; other errors go in the third field.
    if (read.error().is_not_found()) return {};
    return PyprojectRead{std::nullopt, std::nullopt, std::move(read).error()};
  }
  return PyprojectRead{std::move(read->text), std::move(read->set_aside), std::nullopt};
}

Expected<ParsedConfig> parse_config_source(const ConfigSource& source) {
  // `value` points into this local document, which stays alive until deserialize_config has run.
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
  // Unknown keys are collected only from a table; any other value is left to deserialize_config.
  if (const toml::table* table = value->as_table()) parsed.unknown_keys = collect_unknown_config_keys(*table);
  auto config = deserialize_config(*value);
  if (!config) return std::move(config).context(fmt::format("parsing {}", label)).error();
  parsed.config = std::move(*config);
  return parsed;
}

std::vector<std::filesystem::path> resolve_config_roots(const std::vector<std::filesystem::path>& roots,
                                                        const std::filesystem::path& scan_root) {
  std::vector<std::filesystem::path> resolved;
  resolved.reserve(roots.size());
  const std::string base = path_to_utf8(scan_root);
  for (const std::filesystem::path& root : roots) {
    resolved.push_back(path_from_utf8(platform::join_path(base, path_to_utf8(root))));
  }
  return resolved;
}

void apply_default_excludes(Config& config) {
  // Defaults go after the user's globs without duplicates; test globs go to the duplication,
  // smells and cycles excludes.
  for (std::string_view glob : DEFAULT_EXCLUDE_GLOBS) append_unique(config.exclude, glob);
  for (std::string_view glob : DEFAULT_TEST_GLOBS) {
    append_unique(config.duplication.exclude, glob);
    append_unique(config.smells.exclude, glob);
    append_unique(config.cycles.exclude, glob);
  }
}

RootConfig read_root_config(const std::filesystem::path& root) {
  LocatedSource located = locate_config_source(root);
  RootConfig read;
  ConfigLoad& load = read.load;
  // Reading notices come before parse notices in load.diagnostics.
  load.diagnostics = std::move(located.diagnostics);
  load.pyproject = std::move(located.pyproject);
  load.too_large = std::move(located.too_large);
  std::optional<std::string> file = config_file_path(root, located.source.kind);
  load.file = file;
  read.strict_failure_ = std::move(located.strict_error);
  read.pyproject_failure_ = std::move(located.pyproject_error);

  // Set when reading gave any notice, before parse notices are added.
  read.set_aside_ = !load.diagnostics.empty();
  auto parsed = parse_config_source(located.source);
  if (parsed) {
    // The unknown-key diagnostic always goes in the load, but strict writes the per-key lines only
    // when reading did not fail.
    if (!parsed->unknown_keys.empty()) {
      load.diagnostics.push_back(config_diagnostic(file, unknown_keys_message(parsed->unknown_keys)));
    }
    if (!read.strict_failure_) {
      read.unknown_accept_keys_ = unknown_accept_keys(parsed->unknown_keys);
      read.unknown_keys_ = std::move(parsed->unknown_keys);
    }
    load.config = std::move(parsed->config);
    for (std::string& message : accept_control_character_messages(load.config.accept)) {
      load.diagnostics.push_back(config_diagnostic(file, std::move(message)));
      if (!read.strict_failure_) read.accept_text_notices_.push_back(load.diagnostics.back());
    }
  } else {
    load.diagnostics.push_back(config_diagnostic(file, parsed.error().chain()));
    // A reading failure already recorded takes precedence over the parse error.
    if (!read.strict_failure_) read.strict_failure_ = parsed.error();
    read.set_aside_ = true;
  }

  // After a parse failure this finishes the default Config.
  finish_loading(load.config, root);
  // A glob that does not compile fails the strict road too.
  std::optional<Error> glob_failure = compile_or_fall_back(load, root, file);
  if (glob_failure) read.set_aside_ = true;
  // A glob failure becomes the strict failure only when nothing failed earlier.
  if (glob_failure && !read.strict_failure_) read.strict_failure_ = std::move(glob_failure);
  return read;
}

// std::atomic cannot be moved, so members are default-initialised and then assigned one by one.
RootConfig::RootConfig(RootConfig&& other) noexcept { *this = std::move(other); }

RootConfig& RootConfig::operator=(RootConfig&& other) noexcept {
  load = std::move(other.load);
  strict_failure_ = std::move(other.strict_failure_);
  unknown_keys_ = std::move(other.unknown_keys_);
  unknown_accept_keys_ = std::move(other.unknown_accept_keys_);
  accept_text_notices_ = std::move(other.accept_text_notices_);
  pyproject_failure_ = std::move(other.pyproject_failure_);
  set_aside_ = other.set_aside_;
  // Copies the bits by value; the load and the store are separate operations.
  lines_written_.store(other.lines_written_.load());
  return *this;
}

Expected<const Config*> RootConfig::strict() const {
  // fetch_or sets both bits and returns the earlier ones, so each group of lines is written only
  // by the first call that finds its bit clear.
  const unsigned written = lines_written_.fetch_or(kUnknownKeyLines | kAcceptTextLines);
  if ((written & kUnknownKeyLines) == 0) {
    // The accept keys' lines stand among the accept notices shown in their place.
    write_unknown_key_lines(unknown_keys_, (written & kAcceptTextLines) != 0 ? unknown_accept_keys_
                                                                               : std::vector<std::string>{});
  }
  if ((written & kAcceptTextLines) == 0) {
    for (const Diagnostic& notice : accept_text_notices_) platform::write_stderr(format_diagnostic_line(notice) + "\n");
  }
  if (strict_failure_) return *strict_failure_;
  return &load.config;
}

Expected<const Config*> RootConfig::as_written() const {
  // Writes the same lines as strict; a pyproject failure only matters once strict succeeds.
  Expected<const Config*> strict = this->strict();
  if (strict && pyproject_failure_) return *pyproject_failure_;
  return strict;
}

std::vector<Diagnostic> RootConfig::accept_notices() const {
  std::vector<Diagnostic> notices;
  // All unknown accept keys share one diagnostic, placed before the text notices.
  if (!unknown_accept_keys_.empty()) {
    notices.push_back(config_diagnostic(load.file, unknown_keys_message(unknown_accept_keys_)));
  }
  notices.insert(notices.end(), accept_text_notices_.begin(), accept_text_notices_.end());
  return notices;
}

// Later strict calls write neither group of lines.
void RootConfig::diagnostics_shown() const { lines_written_.fetch_or(kUnknownKeyLines | kAcceptTextLines); }

// For a configuration that was not set aside, only the accept notices are marked, and strict still
// writes unknown keys other than those under accept.
void RootConfig::hiding_notices_shown() const {
  // A configuration set aside is told by every diagnostic of its loading, unknown keys included.
  lines_written_.fetch_or(set_aside_ ? kUnknownKeyLines | kAcceptTextLines : kAcceptTextLines);
}

// No strict failure is recorded; globs are compiled only if the load has none yet.
RootConfig RootConfig::built(ConfigLoad load, const std::filesystem::path& root) {
  RootConfig built;
  built.load = std::move(load);
  compile_loaded_globs(built.load, root);
  return built;
}

// The strict state is dropped, so these lines are never written to stderr.
ConfigLoad load_config(const std::filesystem::path& root) { return read_root_config(root).load; }

void compile_loaded_globs(ConfigLoad& load, const std::filesystem::path& root) {
  // The failure reason is dropped, and the diagnostic carries no file.
  if (!load.globs) (void)compile_or_fall_back(load, root, std::nullopt);
}

Expected<Config> try_load_config(const std::filesystem::path& root) {
  RootConfig read = read_root_config(root);
  // Writes the pending lines before the configuration is moved out.
  Expected<const Config*> strict = read.strict();
  if (!strict) return std::move(strict).error();
  return std::move(read.load.config);
}

}  // namespace ravlet
