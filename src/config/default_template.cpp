/*
 * Builds the commented default configuration and writes it either as a new ravlet.toml or appended
 * to pyproject.toml, with every table header moved under tool.ravlet. write_default_config chooses
 * the road: for ravlet.toml it first checks that neither that file nor [tool.ravlet] tables in
 * pyproject.toml exist; for pyproject.toml it refuses to touch a file that already has the marker
 * or is not valid TOML, and parses the combined text before replacing the file.
 * template_for_pyproject splits the template into lines and hands each to pyproject_template_line.
 * Every outcome is a one-line message or the error.
 */
#include "config/default_template.h"

#include <fmt/core.h>

#include "config/file_helpers.h"
#include "config/load.h"
#include "util/filesystem_path.h"
#include "config/toml_reading.h"
#include "platform/console.h"
#include "platform/replace_file.h"
#include "platform/path_status.h"

namespace ravlet {
namespace {

// Matched together with the leading line feed, so only the uncommented `enabled = true` line under
// [self_improvement] is swapped; the commented `# enabled = ...` lines in [cache] and [smells]
// have `# ` before them and cannot match.
constexpr std::string_view kSelfImprovementOn = "\nenabled = true\n";
constexpr std::string_view kSelfImprovementOff = "\nenabled = false\n";
// With no closing bracket it matches [tool.ravlet] and every header below it, such as
// [tool.ravlet.cache], but not tool.ravlet tables written with dotted keys or inline.
constexpr std::string_view kPyprojectMarker = "[tool.ravlet";

// Copies the text between matches and puts `to` in place of each one, resuming the search after
// the match, so replaced text is never searched again. Example: replacing "ab" with "x" in "cabab"
// gives "cxx".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
    result.append(text.substr(at, found - at));
    result.append(to);
  }
  result.append(text.substr(at));
  return result;
}

// True for empty text and for text of whitespace only; such a pyproject.toml is not parsed before
// appending.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

// The `enabled = true` line under [self_improvement] is the one uncommented key, which is what
// lets write_default_config switch it with a plain text replacement; every other default is shown
// commented out.
const std::string_view kDefaultConfigTemplate = R"TEMPLATE(# ravlet — the structural maintainability layer that complements your linter and
# type-checker (e.g. Ruff/ty for Python): duplication,
# dead code, import cycles, boundary violations, and design smells. Everything
# ravlet does is configured in this file; commented entries show the defaults.
# Re-run `ravlet init` anytime.

[cache]
# CLI scans are stateless. The long-lived MCP server (`ravlet mcp serve`) reuses
# process-local analysis state and never persists parsed source facts under
# .ravlet/. Set enabled = true to enable this reuse. It has no effect on CLI.
# enabled = false

[self_improvement]
# ravlet learns from each working session — which findings you fix, which you
# dismiss as false positives — to tune what it surfaces and to show its value
# (`tolvin_report`). Stored ONLY under .ravlet/local-metrics/ and NEVER transmitted
# anywhere regardless of this setting (see `ravlet tolvin report`). false stops
# even the on-disk recording.
enabled = true

[duplication]
# threshold = 50     # minimum matched token-run length to report a clone
# max_gap = 10       # Type-3 gapped-clone stitching (0 = off)
# near_miss = false  # consistent-rename clone detection (opt-in)
# class_name_duplicates = false  # same-name class duplication. Can be noisy for teams that follow same patterns for business logic services, stores, etc.(opt-in)
# class_property_overlap_min = 4  # same-name/same-type class fields (0 = off)

[dead_code]
# unused_imports = false
# unused_methods = false
# unused_properties = false
# unused_variables = false
# entrypoints = []       # user-added decorator names; profile defaults are language-scoped
# entrypoint_names = []  # user-added dynamic function/class names
# entrypoint_bases = []  # user-added dynamic base classes
# entry_points = []      # user-added file globs reached outside the import graph

[action]
# Agent/gate policy for each pillar. Values: "info", "advisory", "warning", "must_fix".
# cycles = "warning"
# duplication = "advisory"
# dead_code = "advisory"
# boundaries = "must_fix"

[smells]
# enabled = true
# Per-rule thresholds (0 is the strictest; enabled = false in a rule's table
# below turns it off). Main knobs: max_cyclomatic, max_cognitive, max_nesting,
# max_function_lines, max_params, max_returns, max_class_methods, max_chain_depth
# param_attr_mutation = false  # also flag mutation through a param's attribute
#                              # (msg.kwargs[k] = v); stricter, opt-in

# Preferred per-smell shape: one table owns detection knobs + agent action.
# Setting a threshold/knob implicitly enables that smell; use enabled = false
# for explicit suppression.
# [smells.rules.split_variable]
# min_assigns = 3
# action = "info"
#
# [smells.rules.long_function]
# max_lines = 80
# action = "warning"

# Architectural contracts ("core must never import api"):
# [[boundaries.forbidden]]
# from = "core"
# to = "api"

# Accepted findings — the out-of-line alternative to `# noqa` (no annotations in
# your source). Committed + shared: every teammate's agent stops flagging these
# in the diff/gate loop. Key by pillar or detector; values are substrings of the
# finding label (as shown in tolvin_report / a scan).
# [accept]
# dead_code = ["legacy.compat::shim"]          # a specific accepted symbol
# "smells/god_module" = ["app.registry"]       # a specific accepted detector hit
)TEMPLATE";

// The prefixes are tested longest first, since a `# [[` line also starts with `# [`. Example: `#
// [[boundaries.forbidden]]` becomes `# [[tool.ravlet.boundaries.forbidden]]`, `[cache]` becomes
// `[tool.ravlet.cache]`, and `# enabled = false` is kept as it is.
std::string pyproject_template_line(std::string_view line) {
  std::string converted;
  // A commented header must work once uncommented, so it moves under tool.ravlet too.
  if (line.starts_with("# [[")) {
    converted = fmt::format("# [[tool.ravlet.{}", line.substr(4));
  } else if (line.starts_with("# [")) {
    converted = fmt::format("# [tool.ravlet.{}", line.substr(3));
  } else if (line.starts_with("[")) {
    converted = fmt::format("[tool.ravlet.{}", line.substr(1));
  } else {
    converted = std::string(line);
  }
  converted += '\n';
  return converted;
}

// Splits on line feeds, drops a carriage return before each line feed, and converts every line. A
// text ending in a line feed gives no empty last line, because the loop stops once `at` reaches
// the end; a last line without one still gets a line feed added.
std::string template_for_pyproject(std::string_view text) {
  std::string converted;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    converted += pyproject_template_line(line);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return converted;
}

// Returned on both roads of write_default_config when pyproject.toml already holds the marker.
const std::string_view kPyprojectKeptOutcome = "pyproject.toml already has [tool.ravlet] \u2014 left as is";

Expected<std::string> write_default_config(const std::filesystem::path& root, bool keep_self_improvement,
                                           bool use_pyproject) {
  std::string content(kDefaultConfigTemplate);
  // Done before choosing the road, so both ravlet.toml and the pyproject form carry the chosen
  // setting.
  if (!keep_self_improvement) content = replace_all(content, kSelfImprovementOn, kSelfImprovementOff);

  if (!use_pyproject) {
    const std::filesystem::path path = root / "ravlet.toml";
    // An existing ravlet.toml is not rewritten, whatever it holds.
    if (platform::path_exists(path_to_utf8(path))) return std::string("ravlet.toml already exists \u2014 left as is");
    // A new ravlet.toml would take the place of the project's [tool.ravlet] tables, so those
    // settings would silently give way to the template's defaults. A pyproject.toml set aside holds
    // none that a scan reads.
    Expected<ConfigurationFileRead> pyproject = read_configuration_file(root / "pyproject.toml");
    // A pyproject.toml past the size limit is reported on stderr and then treated as holding no
    // [tool.ravlet]; any other failure to read it, such as its absence, lets ravlet.toml be
    // written.
    if (pyproject && pyproject->set_aside) platform::write_stderr(format_diagnostic_line(*pyproject->set_aside) + "\n");
    if (pyproject && pyproject->text && pyproject->text->find(kPyprojectMarker) != std::string::npos) {
      return std::string(kPyprojectKeptOutcome);
    }
    Status written = context_writing(platform::replace_file(path_to_utf8(path), content), path);
    if (!written) return std::move(written).error();
    return std::string("wrote ravlet.toml with commented defaults");
  }

  const std::filesystem::path path = root / "pyproject.toml";
  auto existing = read_file_if_exists(path, kConfigurationFileLimitBytes);
  // Any failure reading pyproject.toml stops init before anything is written.
  if (!existing) return std::move(existing).error();
  if (existing->find(kPyprojectMarker) != std::string::npos) return std::string(kPyprojectKeptOutcome);
  // Blank text skips the check, since there is nothing to break; otherwise the old file must
  // already parse as TOML, or init refuses before writing.
  if (!is_blank(*existing)) {
    auto parsed = context_validating_pyproject(config_toml::parse_document(*existing), path);
    if (!parsed) return std::move(parsed).error();
  }
  // The extra line feed keeps the template's first line from joining an old last line that lacks
  // one, e.g. "x = 1" becomes "x = 1\n# ravlet ...".
  std::string combined = fmt::format("{}\n{}", *existing, template_for_pyproject(content));
  // The old text may define tool.ravlet tables in a form the marker search misses; appending
  // headers would then make the whole file unreadable, so check before touching it.
  auto combined_parse = config_toml::parse_document(combined);
  if (!combined_parse) {
    return std::move(combined_parse)
        .context(fmt::format("validating {} after appending [tool.ravlet] \u2014 refusing to modify",
                             path_to_utf8(path)))
        .error();
  }
  // The whole file, old text plus appended template, is written back in one replace_file call.
  Status written = context_appending(platform::replace_file(path_to_utf8(path), combined), path);
  if (!written) return std::move(written).error();
  return std::string("added [tool.ravlet] sections to pyproject.toml");
}

}  // namespace ravlet
