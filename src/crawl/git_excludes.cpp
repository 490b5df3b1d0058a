/*
 * Locates Git's ignore files that live outside the working tree by reading its configuration and
 * repository files directly. find_global_excludes_file reads the user's configuration files
 * through excludes_file_setting, which hands each value to parse_config_value.
 * find_info_exclude_file goes through find_git_directories to reach the repository's common
 * directory.
 */
#include "crawl/git_excludes.h"

#include <string_view>

#include "platform/dir.h"
#include "platform/paths.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// A configuration value: quotes group, backslash escapes, "#" or ";" outside quotes starts
// a comment, unquoted surrounding blanks are dropped.
std::string parse_config_value(std::string_view raw) {
  std::string value;
  std::size_t kept = 0;  // length without trailing unquoted blanks
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A quote is not kept; it only toggles the mode. Blanks inside quotes count as kept text, so
    // `" x "` yields " x ".
    if (c == '"') {
      quoted = !quoted;
      kept = value.size();
      continue;
    }
    if (!quoted && (c == '#' || c == ';')) break;
    // The escapes n, t and b become line feed, tab and backspace, and any other escaped character
    // stands for itself. A backslash that ends the text is kept as an ordinary character.
    if (c == '\\' && i + 1 < raw.size()) {
      char escaped = raw[++i];
      value.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'b' ? '\b' : escaped);
      kept = value.size();
      continue;
    }
    // Leading unquoted blanks are skipped, and later ones are appended without moving `kept`, so
    // the final resize drops trailing ones. For example, ` a b  # c` builds "a b  ", which is cut
    // back to "a b".
    if (!quoted && is_space(c)) {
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
      // A subsection header such as [core "x"] yields a name other than "core", so it ends the
      // core section.
      std::string_view section = close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
      in_core = lowercase(trim(section)) == "core";
      continue;
    }
    if (!in_core) continue;
    std::size_t equals = line.find('=');
    std::string key = lowercase(trim(line.substr(0, equals)));
    // A line without "=" is skipped. Each later match overwrites `found`, so the last setting in
    // the text wins.
    if (key != "excludesfile" || equals == std::string_view::npos) continue;
    found = parse_config_value(line.substr(equals + 1));
  }
  return found;
}

}  // namespace

std::optional<std::string> find_global_excludes_file(const UserGitEnvironment& environment) {
  std::optional<std::string> xdg_git;
  // An empty XDG_CONFIG_HOME counts as unset and falls back to HOME.
  if (environment.xdg_config_home && !environment.xdg_config_home->empty()) {
    xdg_git = append_path(*environment.xdg_config_home, "git");
  } else if (environment.home) {
    xdg_git = platform::join_path(*environment.home, ".config/git");
  }

  std::optional<std::string> configured;
  std::vector<std::string> config_files;
  if (xdg_git) config_files.push_back(append_path(*xdg_git, "config"));
  if (environment.home) config_files.push_back(append_path(*environment.home, ".gitconfig"));
  // The files are read in order, so a setting in ~/.gitconfig replaces one in the XDG file.
  // Missing or unreadable files are skipped.
  for (const std::string& file : config_files) {
    auto text = platform::read_regular_file(file);
    if (!text) continue;
    if (auto setting = excludes_file_setting(*text)) configured = std::move(setting);
  }
  // An empty setting falls back to the default file, just as no setting does. A leading "~/" is
  // expanded only when HOME is known; otherwise the value is returned unchanged.
  if (configured && !configured->empty()) {
    if (configured->starts_with("~/") && environment.home) {
      return append_path(*environment.home, platform_path_spelling(std::string_view(*configured).substr(2)));
    }
    return configured;
  }
  if (xdg_git) return append_path(*xdg_git, "ignore");
  return std::nullopt;
}

std::optional<GitDirectories> find_git_directories(const std::string& repository_top) {
  std::string dot_git = append_path(repository_top, ".git");
  auto type = platform::file_type(dot_git, true);
  if (!type) return std::nullopt;
  if (*type == platform::FileType::directory) return GitDirectories{dot_git, dot_git};
  if (*type != platform::FileType::regular) return std::nullopt;

  // A linked work tree or submodule: ".git" is a file naming the real Git directory.
  auto text = platform::read_regular_file(dot_git);
  if (!text) return std::nullopt;
  std::string_view content = trim(*text);
  constexpr std::string_view kPrefix = "gitdir:";
  // The target is resolved against the repository top, and a "commondir" inside it is resolved
  // against that Git directory. A missing or blank commondir keeps the two directories equal.
  if (!content.starts_with(kPrefix)) return std::nullopt;
  std::string_view target = trim(content.substr(kPrefix.size()));
  std::string git_dir = platform::join_path(repository_top, target);
  if (auto common = platform::read_regular_file(append_path(git_dir, "commondir"))) {
    std::string_view common_dir = trim(*common);
    if (!common_dir.empty()) return GitDirectories{git_dir, platform::join_path(git_dir, common_dir)};
  }
  return GitDirectories{git_dir, git_dir};
}

std::optional<std::string> find_info_exclude_file(const std::string& repository_top) {
  std::optional<GitDirectories> directories = find_git_directories(repository_top);
  if (!directories) return std::nullopt;
  return platform::join_path(directories->common_dir, "info/exclude");
}

}  // namespace ravlet
