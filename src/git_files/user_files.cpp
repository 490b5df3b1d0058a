/*
 * Finds where Git keeps the user's global and system configuration and excludes files from a
 * UserGitEnvironment, treating empty variables as unset through non_empty.
 * find_global_excludes_file reads the candidate configuration files itself with a small parser for
 * section headers, key = value lines, quotes, escapes and comments, and keeps the last
 * core.excludesFile it finds. ignore_files_outside_tree takes the value instead from a
 * NUL-separated `git config` listing that the caller supplies. Both pass the value through
 * expand_user_path, which expands only a leading "~/".
 */
#include "git_files/user_files.h"

#include <algorithm>
#include <cctype>

#include "platform/dir.h"
#include "platform/paths.h"
#include "util/path_components.h"
#include "util/switch_words.h"
#include "util/unicode_case.h"

namespace ravlet {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A configuration value: quotes group, backslash escapes, "#" or ";" outside quotes starts
// a comment, unquoted surrounding blanks are dropped.
std::string parse_config_value(std::string_view raw) {
  std::string value;
  // Unquoted blanks are appended but do not advance `kept`, so the final resize drops trailing
  // ones; for example ` a b  # c` builds "a b  " with kept 3 and returns "a b".
  std::size_t kept = 0;  // length without trailing unquoted blanks
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      // A closing quote counts as content, so blanks inside quotes survive: `"x "` gives "x ".
      kept = value.size();
      continue;
    }
    if (!quoted && (c == '#' || c == ';')) break;
    // \n, \t and \b become control characters, and any other escaped character stands for itself
    // (`\"` gives a quote); a backslash that is the last character is kept as a literal backslash.
    if (c == '\\' && i + 1 < raw.size()) {
      char escaped = raw[++i];
      value.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'b' ? '\b' : escaped);
      kept = value.size();
      continue;
    }
    if (!quoted && is_space(c)) {
      // Blanks before the first content character are dropped.
      if (value.empty()) continue;
      value.push_back(c);
      continue;
    }
    value.push_back(c);
    kept = value.size();
  }
  value.resize(kept);
  return value;
}

// The last core.excludesFile of one configuration text.
std::optional<std::string> excludes_file_setting(std::string_view text) {
  std::optional<std::string> found;
  bool in_core = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      std::string_view section = close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
      // Section names are trimmed and compared case-insensitively, so `[ Core ]` counts but a
      // subsection header such as `[core "x"]` does not.
      in_core = lowercase_ascii(trim(section)) == "core";
      continue;
    }
    if (!in_core) continue;
    std::size_t equals = line.find('=');
    std::string key = lowercase_ascii(trim(line.substr(0, equals)));
    // Keys are compared case-insensitively and a line without '=' is skipped; each later match
    // replaces the earlier one, so the last assignment wins.
    if (key != "excludesfile" || equals == std::string_view::npos) continue;
    found = parse_config_value(line.substr(equals + 1));
  }
  return found;
}

// The last value of `key` in `git config --null --list` output: records end with NUL, a key
// and its value are split by a line feed, a key without one has no value.
std::optional<std::string_view> last_listed_value(std::string_view listing, std::string_view key) {
  std::optional<std::string_view> found;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    // A final record with no trailing NUL ends at the end of the listing, because npos is clamped
    // to its size.
    std::size_t end = std::min(listing.find('\0', pos), listing.size());
    std::string_view record = listing.substr(pos, end - pos);
    pos = end + 1;
    std::size_t split = record.find('\n');
    if (record.substr(0, split) != key) continue;
    // A key listed without a line feed yields an empty view, present but empty; for
    // `core.excludesfile\n~/ig\0` the result is "~/ig", and a later record for the same key
    // replaces it.
    found = split == std::string_view::npos ? std::string_view() : record.substr(split + 1);
  }
  return found;
}

}  // namespace

std::optional<std::string> user_home(const UserGitEnvironment& environment) {
  if (std::optional<std::string> home = non_empty(environment.home)) return home;
  return non_empty(environment.user_profile);
}

std::vector<std::string> possible_homes(const UserGitEnvironment& environment) {
  std::vector<std::string> homes;
  for (const std::optional<std::string>& home : {environment.home, environment.user_profile}) {
    if (non_empty(home)) homes.push_back(*home);
  }
  std::optional<std::string> drive = non_empty(environment.home_drive);
  std::optional<std::string> path = non_empty(environment.home_path);
  // HOMEDRIVE and HOMEPATH are concatenated with no separator, and only when both are non-empty;
  // duplicate folders are not removed.
  if (drive && path) homes.push_back(*drive + *path);
  return homes;
}

std::vector<std::string> possible_global_configuration_files(const UserGitEnvironment& environment) {
  // Set but empty, it names no file, and Git reads none in its place.
  if (environment.config_global) {
    if (environment.config_global->empty()) return {};
    return {*environment.config_global};
  }
  std::vector<std::string> files;
  if (std::optional<std::string> xdg = non_empty(environment.xdg_config_home)) {
    files.push_back(platform::join_path(*xdg, "git/config"));
  }
  for (const std::string& home : possible_homes(environment)) {
    files.push_back(platform::join_path(home, ".gitconfig"));
    files.push_back(platform::join_path(home, ".config/git/config"));
  }
  return files;
}

std::vector<std::string> possible_global_excludes_files(const UserGitEnvironment& environment) {
  std::vector<std::string> files;
  if (std::optional<std::string> xdg = non_empty(environment.xdg_config_home)) {
    files.push_back(platform::join_path(*xdg, "git/ignore"));
  }
  for (const std::string& home : possible_homes(environment)) {
    files.push_back(platform::join_path(home, ".config/git/ignore"));
  }
  return files;
}

std::optional<std::string> named_system_configuration_file(const UserGitEnvironment& environment) {
  return non_empty(environment.config_system);
}

bool reads_system_configuration(const UserGitEnvironment& environment) {
  // An unset variable means the system file is read; a value that switch_position cannot read also
  // yields true, through value_or(false).
  if (!environment.config_nosystem) return true;
  return !switch_position(*environment.config_nosystem).value_or(false);
}

std::optional<std::string> expand_user_path(std::string_view value, const std::optional<std::string>& home) {
  if (value.starts_with("~/")) {
    if (!home) return std::nullopt;
    // Git appends the rest as it stands, whatever it starts with.
    return append_path(platform_path_spelling(*home), platform_path_spelling(value.substr(2)));
  }
  // A bare "~" or "~name" cannot be expanded here and yields nullopt; any other value only gets
  // the platform spelling.
  if (value.starts_with("~")) return std::nullopt;
  return platform_path_spelling(value);
}

std::optional<std::string> find_global_excludes_file(const UserGitEnvironment& environment) {
  const std::optional<std::string> home = user_home(environment);
  std::optional<std::string> xdg_git;
  if (std::optional<std::string> xdg = non_empty(environment.xdg_config_home)) {
    // When XDG_CONFIG_HOME is non-empty it replaces ~/.config, both for the configuration file and
    // for the default ignore file.
    xdg_git = platform::join_path(*xdg, "git");
  } else if (home) {
    xdg_git = platform::join_path(*home, ".config/git");
  }

  std::vector<std::string> config_files;
  // A set GIT_CONFIG_GLOBAL replaces both default files; when it is set but empty, no file is read
  // and only the default location remains.
  if (environment.config_global) {
    if (!environment.config_global->empty()) config_files.push_back(*environment.config_global);
  } else {
    if (xdg_git) config_files.push_back(append_path(*xdg_git, "config"));
    if (home) config_files.push_back(platform::join_path(*home, ".gitconfig"));
  }
  std::optional<std::string> configured;
  for (const std::string& file : config_files) {
    auto text = platform::read_regular_file(file);
    if (!text) continue;
    // Files are read in order and a later file's setting overrides an earlier one; unreadable
    // files are skipped.
    if (auto setting = excludes_file_setting(*text)) configured = std::move(setting);
  }
  // An empty setting falls back to the default location, and a value that expand_user_path
  // rejects, such as "~name/x", is returned unexpanded.
  if (configured && !configured->empty()) return expand_user_path(*configured, home).value_or(*configured);
  if (xdg_git) return append_path(*xdg_git, "ignore");
  return std::nullopt;
}

std::optional<std::vector<std::string>> ignore_files_outside_tree(const std::string& top, std::string_view listing,
                                                                  const GitDirectories& git,
                                                                  const std::optional<std::string>& home,
                                                                  const std::vector<std::string>& global_excludes) {
  // The repository's exclude file comes first, then the caller's default global files, then any
  // configured file.
  std::vector<std::string> files = {info_exclude_file(git)};
  files.insert(files.end(), global_excludes.begin(), global_excludes.end());
  // Git's listing writes every key in lower case.
  if (std::optional<std::string_view> configured = last_listed_value(listing, "core.excludesfile")) {
    if (!configured->empty()) {
      std::optional<std::string> expanded = expand_user_path(*configured, home);
      // Unlike in find_global_excludes_file, a value that cannot be expanded fails the whole
      // result here rather than being used as written.
      if (!expanded) return std::nullopt;
      files.push_back(platform::join_path(top, *expanded));
    }
  }
  return files;
}

}  // namespace ravlet
