#include "diff/kept_configurations.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "crawl/git_excludes.h"
#include "diff/file_contents.h"
#include "platform/console.h"
#include "platform/dir.h"
#include "platform/paths.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
  std::optional<std::string> value = platform::env_var(name);
  if (value && value->empty()) value.reset();
  return value;
}

// As Git reads a boolean variable, leaning to "false" where unsure: then the system file is
// compared too, which costs a read.
bool env_says_true(const char* name) {
  std::optional<std::string> value = platform::env_var(name);
  if (!value) return false;
  std::string lower = *value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "1" || lower == "true" || lower == "yes" || lower == "on";
}

// Variables that move the repository away from where the top directory's ".git" says it is.
bool environment_leaves_configuration_known() {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR"}) {
    if (platform::env_var(name)) return false;
  }
  std::optional<std::string> global = platform::env_var("GIT_CONFIG_GLOBAL");
  return !global || !global->empty();
}

// Every global file Git may read, wherever the user's settings put them: where the home
// directory is cannot always be told from outside Git, so each candidate counts.
std::vector<std::string> user_configuration_files() {
  if (std::optional<std::string> global = non_empty_env("GIT_CONFIG_GLOBAL")) return {*global};
  std::vector<std::string> files;
  if (std::optional<std::string> xdg = non_empty_env("XDG_CONFIG_HOME")) files.push_back(platform::join_path(*xdg, "git/config"));
  std::vector<std::string> homes;
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (std::optional<std::string> home = non_empty_env(name)) homes.push_back(*home);
  }
  std::optional<std::string> drive = non_empty_env("HOMEDRIVE");
  std::optional<std::string> path = non_empty_env("HOMEPATH");
  if (drive && path) homes.push_back(*drive + *path);
  for (const std::string& home : homes) {
    files.push_back(append_path(home, ".gitconfig"));
    files.push_back(platform::join_path(home, ".config/git/config"));
  }
  return files;
}

bool is_link(const std::string& path) {
  Expected<platform::FileType> type = platform::file_type(path, false);
  return type && *type == platform::FileType::symlink;
}

// Git prints forward slashes where the environment may hold back slashes.
bool same_file_name(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return (a == '\\' ? '/' : a) == (b == '\\' ? '/' : b);
  });
}

struct Parsed {
  std::string config;  // as `git config --null --list` prints it
  bool keepable = true;
};

// Keepable when every setting comes from the command line or one of `files`, and none includes
// another file: an included file could appear later under a name not compared.
Parsed parse_listing(std::string_view listing, const std::string& top, const std::vector<std::string>& files) {
  Parsed parsed;
  parsed.keepable = !listing.empty();
  std::size_t pos = 0;
  while (pos < listing.size()) {
    std::size_t origin_end = listing.find('\0', pos);
    std::size_t record_end = origin_end == std::string_view::npos ? origin_end : listing.find('\0', origin_end + 1);
    if (record_end == std::string_view::npos) {
      parsed.keepable = false;
      break;
    }
    std::string_view origin = listing.substr(pos, origin_end - pos);
    std::string_view record = listing.substr(origin_end + 1, record_end - origin_end - 1);
    pos = record_end + 1;
    parsed.config.append(record);
    parsed.config.push_back('\0');
    std::string_view key = record.substr(0, record.find('\n'));
    if (key.starts_with("include.") || key.starts_with("includeif.")) parsed.keepable = false;
    if (origin == "command line:") continue;
    constexpr std::string_view kFile = "file:";
    if (!origin.starts_with(kFile)) {
      parsed.keepable = false;
      continue;
    }
    const std::string named = platform::join_path(top, origin.substr(kFile.size()));
    if (std::none_of(files.begin(), files.end(), [&](const std::string& file) { return same_file_name(file, named); })) {
      parsed.keepable = false;
    }
  }
  return parsed;
}

}  // namespace

struct KeptConfigurations::Kept {
  std::string top;
  std::string git_dir;
  std::string common_dir;
  std::vector<FileContent> files;
  std::string config;
};

KeptConfigurations::KeptConfigurations()
    : environment_allows_(environment_leaves_configuration_known()),
      user_files_(user_configuration_files()),
      reads_system_file_(!env_says_true("GIT_CONFIG_NOSYSTEM")) {
  std::vector<std::string> named = user_files_;
  if (std::optional<std::string> system = non_empty_env("GIT_CONFIG_SYSTEM")) {
    system_file_ = system;
    named.push_back(*system);
  }
  // Git takes a relative name from the directory it runs in, which is not ours.
  auto absolute = [](const std::string& file) { return platform::is_absolute_path(file); };
  if (!std::all_of(named.begin(), named.end(), absolute)) environment_allows_ = false;
}

KeptConfigurations::~KeptConfigurations() = default;

std::size_t KeptConfigurations::reused() const { return kept_.reused(); }

std::optional<std::vector<std::string>> KeptConfigurations::files_read(const ConfigurationQueries& queries) {
  std::vector<std::string> files = user_files_;
  if (reads_system_file_) {
    std::lock_guard<std::mutex> lock(system_file_mutex_);
    if (!system_file_) system_file_.emplace(queries.system_file());
    if (!*system_file_) return std::nullopt;
    files.push_back(**system_file_);
  }
  return files;
}

std::string KeptConfigurations::configuration(const std::string& top, const ConfigurationQueries& queries) {
  std::optional<GitDirectories> git;
  if (environment_allows_) git = find_git_directories(top);
  std::optional<std::vector<std::string>> files;
  if (git) files = files_read(queries);
  if (files) {
    // Nothing inside the repository is read through a link.
    const std::string inside[] = {append_path(top, ".git"), append_path(git->common_dir, "config"),
                                  append_path(git->git_dir, "config.worktree")};
    if (std::any_of(std::begin(inside), std::end(inside), is_link)) {
      files.reset();
    } else {
      files->insert(files->end(), std::begin(inside) + 1, std::end(inside));
    }
  }
  if (!files) return parse_listing(queries.list_with_origins(), top, {}).config;

  // Read before Git is asked, so a change made while it answers shows in the next comparison.
  auto next = std::make_shared<Kept>();
  std::optional<std::vector<FileContent>> contents = read_contents(*files, OtherFiles::not_comparable);
  if (!contents) {
    kept_.forget(top);
    return parse_listing(queries.list_with_origins(), top, {}).config;
  }
  next->top = top;
  next->git_dir = git->git_dir;
  next->common_dir = git->common_dir;
  next->files = std::move(*contents);
  std::shared_ptr<const Kept> before = kept_.find(top);
  if (before && before->git_dir == next->git_dir && before->common_dir == next->common_dir &&
      before->files == next->files) {
    kept_.count_reuse();
    return before->config;
  }
  Parsed parsed = parse_listing(queries.list_with_origins(), top, *files);
  if (!parsed.keepable) {
    kept_.forget(top);
    return parsed.config;
  }
  next->config = parsed.config;
  kept_.keep(std::move(next));
  return parsed.config;
}

std::optional<std::string> unreadable_configuration_file(std::string_view output) {
  constexpr std::string_view kBefore = "unable to read config file '";
  std::size_t start = output.find(kBefore);
  if (start == std::string_view::npos) return std::nullopt;
  start += kBefore.size();
  // The reason after the name holds no quote; the name may.
  std::string_view line = output.substr(start, output.find('\n', start) - start);
  std::size_t end = line.rfind("': ");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view name = line.substr(0, end);
  if (!platform::is_absolute_path(name)) return std::nullopt;
  return std::string(name);
}

KeptConfigurations& process_kept_configurations() {
  static KeptConfigurations configurations;
  return configurations;
}

}  // namespace ravlet
