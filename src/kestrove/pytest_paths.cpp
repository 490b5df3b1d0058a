/*
 * Reads a project's pytest settings from the [tool.pytest.ini_options] table of pyproject.toml and
 * from pytest.ini, setup.cfg and tox.ini, and scans runner arguments for options that matter to
 * test selection. pyproject_document parses the TOML once, and pyproject_items and ini_items pull
 * one key's items out of each source; both split strings at Unicode white space.
 * read_pytest_configuration takes `testpaths` from the first source that sets it, with pyproject
 * first. It folds `addopts` and `pythonpath` from every source into one PytestConfiguration.
 * Notices about set-aside files pile up in the caller's vector.
 */
#include "kestrove/pytest_paths.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/configuration_file.h"
#include "config/toml_reading.h"
#include "platform/dir.h"
#include "platform/path_kind.h"
#include "platform/paths.h"
#include "util/filesystem_path.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kDoctestModulesFlag = "--doctest-modules";

// The file's text; nothing when it was set aside, its notice then added to `notices`.
Expected<std::optional<std::string>> read_pytest_file(const std::string& path, std::vector<Diagnostic>& notices) {
  Expected<ConfigurationFileRead> read = read_configuration_file(path_from_utf8(path));
  if (!read) return std::move(read).error();
  // The notice is kept even though the text is then empty, so the caller skips the file without
  // losing the notice.
  if (read->set_aside) notices.push_back(std::move(*read->set_aside));
  return std::move(read->text);
}

// Decodes one UTF-8 code point at a time, so multi-byte spaces also separate pieces. Runs of white
// space give no empty pieces, since flush skips an empty `current`; for example "  -x\t--lf "
// gives {"-x", "--lf"}.
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) pieces.push_back(std::move(current));
    // A moved-from string is in an unspecified state, so it is cleared before the next append.
    current.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Character decoded = decode_utf8_character(text, pos);
    char32_t code_point = decoded.code_point;
    std::size_t length = decoded.length;
    // With a zero length, `pos` would never advance and the loop would never end.
    if (length == 0) length = 1;  // callers hand in valid text; keep going regardless
    if (is_unicode_white_space(code_point)) {
      flush();
    } else {
      current.append(text.substr(pos, length));
    }
    pos += length;
  }
  flush();
  return pieces;
}

// Marks an ini continuation line. A first byte that does not decode counts as not white space.
bool begins_with_white_space(std::string_view line) {
  if (line.empty()) return false;
  Utf8Character first = decode_utf8_character(line, 0);
  return first.length != 0 && is_unicode_white_space(first.code_point);
}

// A trailing '\r' is dropped so that CRLF files still match headers exactly. A final newline gives
// no empty last line, and an empty text gives no lines at all.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Nothing when there is no pyproject.toml, or when it was set aside.
Expected<std::optional<toml::table>> pyproject_document(const std::string& root, const PyprojectRead& pyproject,
                                                        std::vector<Diagnostic>& notices) {
  const std::string file = platform::join_path(root, "pyproject.toml");
  // A missing file or a directory means no document and no notice, even when `pyproject` carries a
  // failure or a notice.
  if (platform::path_kind(file) != platform::PathKind::regular_file) return std::optional<toml::table>();
  // The notice is copied because `pyproject` is const. It is added before the failure check, so it
  // is kept even when reading failed.
  if (pyproject.set_aside) notices.push_back(*pyproject.set_aside);
  if (pyproject.failure) {
    return Error(*pyproject.failure).context(fmt::format("reading pytest configuration at {}", file));
  }
  // No text means the file was set aside, which is treated like a missing file.
  if (!pyproject.text) return std::optional<toml::table>();
  Expected<toml::table> document = config_toml::parse_document(*pyproject.text);
  if (!document) return std::move(document).error().context(fmt::format("parsing pytest configuration at {}", file));
  return std::optional(std::move(*document));
}

// The items of a key of the [tool.pytest.ini_options] table: an array's strings, or a string split
// at white space. Nothing when the key is missing or of another type; an empty list is a value.
std::optional<std::vector<std::string>> pyproject_items(const toml::table& document, std::string_view setting) {
  // Walks tool, then pytest, then ini_options, then `setting`; a missing key or a step that is not
  // a table gives nothing. Non-string array elements are dropped, so ["a", 1] gives {"a"}.
  const toml::node* node = &document;
  for (std::string_view key : {std::string_view("tool"), std::string_view("pytest"), std::string_view("ini_options"),
                               setting}) {
    const toml::table* table = node->as_table();
    if (table == nullptr) return std::nullopt;
    node = table->get(key);
    if (node == nullptr) return std::nullopt;
  }
  if (const toml::array* array = node->as_array()) {
    std::vector<std::string> items;
    for (const toml::node& item : *array) {
      if (const auto* text_item = item.as_string()) items.push_back(text_item->get());
    }
    return items;
  }
  if (const auto* text_value = node->as_string()) return split_white_space(text_value->get());
  return std::nullopt;
}

}  // namespace

// The header is matched by trimmed, exact comparison, and the section runs until the next line
// whose trimmed text starts with '['. For example "[pytest]\ntestpaths = a\n  b\n" gives {"a",
// "b"}.
std::optional<std::vector<std::string>> ini_items(std::string_view text, std::string_view header, std::string_view key) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::size_t index = 0;
  while (index < lines.size() && trim_white_space(lines[index]) != header) ++index;
  if (index == lines.size()) return std::nullopt;

  std::size_t section_end = index + 1;
  while (section_end < lines.size() && !trim_white_space(lines[section_end]).starts_with('[')) ++section_end;
  std::size_t key_line = index + 1;
  while (key_line < section_end && !trim_white_space(lines[key_line]).starts_with(key)) ++key_line;
  if (key_line == section_end) return std::nullopt;

  std::string_view value;
  // The value is whatever follows the first '='. A key line without '=' adds nothing itself, but
  // its continuation lines still count.
  if (std::size_t equals = lines[key_line].find('='); equals != std::string_view::npos) {
    value = lines[key_line].substr(equals + 1);
  }
  std::vector<std::string> items = split_white_space(value);
  for (std::size_t line = key_line + 1; line < section_end && begins_with_white_space(lines[line]); ++line) {
    for (std::string& item : split_white_space(lines[line])) items.push_back(std::move(item));
  }
  // An empty value counts as unset here, unlike an empty pyproject array, so a later file may
  // still supply the key.
  if (items.empty()) return std::nullopt;
  return items;
}

bool asks_for_module_doctests(const std::vector<std::string>& arguments) {
  // Only an exact, standalone "--doctest-modules" argument matches.
  return std::find(arguments.begin(), arguments.end(), kDoctestModulesFlag) != arguments.end();
}

bool leaves_module_path_unknown(const std::vector<std::string>& arguments) {
  // Each option's value, whether it is joined to the option or follows it.
  auto value_of = [&](std::size_t& index, std::string_view long_form, std::string_view short_form)
      -> std::optional<std::string_view> {
    const std::string_view argument = arguments[index];
    for (std::string_view form : {long_form, short_form}) {
      // An empty short form, as --import-mode has, is skipped.
      if (form.empty() || !argument.starts_with(form)) continue;
      std::string_view rest = argument.substr(form.size());
      if (rest.empty()) {
        if (index + 1 == arguments.size()) return std::string_view();
        return std::string_view(arguments[++index]);
      }
      if (form == long_form && rest.starts_with('=')) return rest.substr(1);
      if (form == short_form) return rest;
    }
    return std::nullopt;
  };
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (std::optional<std::string_view> mode = value_of(index, "--import-mode", "")) {
      // An empty or missing mode also differs from both, so it counts as unknown.
      if (*mode != "prepend" && *mode != "append") return true;
    } else if (value_of(index, "--config-file", "-c")) {
      return true;
    } else if (std::optional<std::string_view> setting = value_of(index, "--override-ini", "-o")) {
      // For example "-o pythonpath=src" makes the path unknown, while "-o addopts=-x" does not.
      if (trim_white_space(*setting).starts_with("pythonpath")) return true;
    }
  }
  return false;
}

Expected<PytestConfiguration> read_pytest_configuration(const std::string& root, const PyprojectRead& pyproject_read,
                                                        std::vector<Diagnostic>& notices) {
  Expected<std::optional<toml::table>> pyproject = pyproject_document(root, pyproject_read, notices);
  // Only a pyproject failure aborts the read. Ini files that fail are skipped below.
  if (!pyproject) return std::move(pyproject).error();
  // Where pytest's settings may stand, in the order a value of `testpaths` is taken from.
  struct IniPlace {
    std::string_view file;
    std::string_view header;
  };
  // pytest.ini, then setup.cfg, then tox.ini. pyproject, handled first, comes before all three for
  // `testpaths`.
  constexpr std::array<IniPlace, 3> kIniPlaces = {
      IniPlace{"pytest.ini", "[pytest]"}, IniPlace{"setup.cfg", "[tool:pytest]"}, IniPlace{"tox.ini", "[pytest]"}};

  PytestConfiguration configuration;
  // Stays empty until some source sets `testpaths`. An empty pyproject array still counts as set,
  // which stops the ini files from supplying one.
  std::optional<std::vector<std::string>> texts;
  // What one file sets besides `testpaths`, which the first file that sets it decides.
  auto take = [&](const std::optional<std::vector<std::string>>& addopts,
                   const std::optional<std::vector<std::string>>& pythonpath) {
    const std::vector<std::string> options = addopts.value_or(std::vector<std::string>());
    configuration.doctest_modules = configuration.doctest_modules || asks_for_module_doctests(options);
    configuration.module_path_unknown = configuration.module_path_unknown || leaves_module_path_unknown(options);
    for (const std::string& folder : pythonpath.value_or(std::vector<std::string>())) {
      configuration.pythonpath.push_back(platform::join_path(root, folder));
    }
  };
  if (*pyproject) {
    texts = pyproject_items(**pyproject, "testpaths");
    take(pyproject_items(**pyproject, "addopts"), pyproject_items(**pyproject, "pythonpath"));
  }
  for (const IniPlace& place : kIniPlaces) {
    Expected<std::optional<std::string>> text = read_pytest_file(platform::join_path(root, place.file), notices);
    // A failed read and an empty text both skip the file without any error.
    if (!text || !*text) continue;
    if (!texts) texts = ini_items(**text, place.header, "testpaths");
    take(ini_items(**text, place.header, "addopts"), ini_items(**text, place.header, "pythonpath"));
  }
  if (texts) {
    for (const std::string& text : *texts) configuration.testpaths.push_back(platform::join_path(root, text));
  }
  return configuration;
}

}  // namespace ravlet
