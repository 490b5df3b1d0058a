#include "diff/kept_configurations.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "diff/file_contents.h"
#include "diff/repository_marks.h"
#include "git_files/repository_folders.h"
#include "git_files/user_files.h"
#include "platform/dir.h"
#include "platform/paths.h"
#include "util/background.h"
#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet {
namespace {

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
    // Git names a file relative to the top directory it found; the answer is kept only where
    // that is `top`.
    const std::string named = platform::join_path(top, origin.substr(kFile.size()));
    if (std::none_of(files.begin(), files.end(), [&](const std::string& file) { return same_file_name(file, named); })) {
      parsed.keepable = false;
    }
  }
  return parsed;
}

bool same_directory(const std::string& ours, const std::string& gits) {
  Expected<std::string> left = platform::canonical_path(ours);
  Expected<std::string> right = platform::canonical_path(gits);
  return left && right && compare_paths(*left, *right) == 0;
}

// Git read the files we compare only where it found the repository we took it for.
bool found_where_we_look(const std::optional<GitLayout>& layout, const std::string& top, const GitDirectories& git) {
  return layout && same_directory(top, layout->top) && same_directory(git.git_dir, layout->git_dir) &&
         same_directory(git.common_dir, layout->common_dir);
}

}  // namespace

struct KeptConfigurations::Kept {
  std::string top;
  std::string git_dir;
  std::string common_dir;
  std::vector<FileContent> marks;  // what made Git take the top's ".git" for the repository
  std::vector<FileContent> files;
  std::string config;
};

KeptConfigurations::KeptConfigurations(const UserGitEnvironment& environment)
    // Set but empty, GIT_CONFIG_GLOBAL names no file to a Git that knows the variable, and a Git
    // that does not reads the home's: which it is cannot be told.
    : environment_allows_(!environment_moves_repository(environment) &&
                          !(environment.config_global && environment.config_global->empty())),
      user_files_(possible_global_configuration_files(environment)),
      reads_system_file_(reads_system_configuration(environment)) {
  std::vector<std::string> named = user_files_;
  if (std::optional<std::string> system = named_system_configuration_file(environment)) {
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

Expected<std::string> KeptConfigurations::configuration(const std::string& top, const ConfigurationQueries& queries) {
  std::optional<GitDirectories> git;
  if (environment_allows_) git = find_git_directories(top);
  std::optional<std::vector<std::string>> files;
  if (git) files = files_read(queries);
  if (files) {
    // Nothing inside the repository is read through a link.
    const std::vector<std::string> inside = repository_configuration_files(*git);
    if (is_link(append_path(top, ".git")) || std::any_of(inside.begin(), inside.end(), is_link)) {
      files.reset();
    } else {
      files->insert(files->end(), inside.begin(), inside.end());
    }
  }
  auto listed_afresh = [&]() -> Expected<std::string> {
    Expected<std::string> listing = queries.list_with_origins();
    if (!listing) return std::move(listing).error();
    return parse_listing(*listing, top, {}).config;
  };
  if (!files) return listed_afresh();

  // Read before Git is asked, so a change made while it answers shows in the next comparison.
  auto next = std::make_shared<Kept>();
  std::optional<std::vector<FileContent>> marks = read_repository_marks(top, *git);
  std::optional<std::vector<FileContent>> contents;
  if (marks) contents = read_contents(*files, OtherFiles::not_comparable);
  if (!contents) {
    kept_.forget(top);
    return listed_afresh();
  }
  next->top = top;
  next->git_dir = git->git_dir;
  next->common_dir = git->common_dir;
  next->marks = std::move(*marks);
  next->files = std::move(*contents);
  std::shared_ptr<const Kept> before = kept_.find(top);
  if (before && before->git_dir == next->git_dir && before->common_dir == next->common_dir &&
      before->marks == next->marks && before->files == next->files) {
    kept_.count_reuse();
    return before->config;
  }
  std::future<std::optional<GitLayout>> layout = start_in_background(queries.layout);
  Expected<std::string> listing = queries.list_with_origins();
  if (!listing) {
    kept_.forget(top);
    return std::move(listing).error();
  }
  Parsed parsed = parse_listing(*listing, top, *files);
  // Where Git found another repository than the one whose files we compare (it passes by a
  // ".git" that is no repository for one above), its relative origins name that one's files.
  if (!found_where_we_look(layout.get(), top, *git)) parsed.keepable = false;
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

}  // namespace ravlet
