#include "diff/git.h"

#include <algorithm>
#include <array>
#include <future>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "diff/kept_configurations.h"
#include "diff/parse.h"
#include "diff/untracked_listings.h"
#include "platform/fs.h"
#include "platform/input_limit.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/store_files.h"
#include "profiles/registry.h"
#include "util/background.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/text_lines.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kStartFailure = "failed to run `git` (is it installed and on PATH?)";
constexpr std::string_view kTimeOut = "failed to run `git` (it ran out of time)";
// The cause of a run that outlasted what its call had left, the call's whole limit named.
constexpr std::string_view kTimeOutCause = "`git` exceeded ";

constexpr std::array<std::string_view, 2> kTopDirectoryArgs = {"rev-parse", "--show-toplevel"};
// HEAD's commit, then its branch's short name ("HEAD" when detached), from one run.
constexpr std::array<std::string_view, 4> kCheckedOutArgs = {"rev-parse", "HEAD", "--abbrev-ref", "HEAD"};
constexpr std::string_view kHead = "HEAD";
// The files `status --porcelain -z --untracked-files=all` marks "??", without the comparison of
// every tracked file that status does besides (and that `diff` does already).
constexpr std::array<std::string_view, 4> kUntrackedArgs = {"ls-files", "--others", "--exclude-standard", "-z"};
constexpr std::array<std::string_view, 4> kWorkingChangedArgs = {"diff", "--name-only", "-z", "HEAD"};
constexpr std::array<std::string_view, 5> kWorkingDeletedArgs = {"diff", "--name-only", "--diff-filter=D", "-z",
                                                                 "HEAD"};
constexpr std::array<std::string_view, 4> kStagedChangedArgs = {"diff", "--cached", "--name-only", "-z"};
constexpr std::array<std::string_view, 5> kStagedDeletedArgs = {"diff", "--cached", "--name-only",
                                                                "--diff-filter=D", "-z"};

// Before the subcommand: no pager, no index refresh written back (which would run the
// post-index-change hook), no hooks at all, no file-system monitor program, no octal escapes in
// the names we parse, and no credential helper (an empty value empties the list).
constexpr std::array<std::string_view, 10> kGlobalOptions = {
    "--no-pager", "--no-optional-locks",   "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false",
    "-c",         "core.quotePath=false", "-c", "credential.helper="};
// After "diff": configured external diff programs, text conversions, colours, prefixes, merged
// hunks and paths relative to the directory it runs in would all change what we parse, or run
// programs of the repository's choice.
constexpr std::array<std::string_view, 7> kDiffOptions = {
    "--no-ext-diff",   "--no-textconv",          "--no-color", "--src-prefix=a/",
    "--dst-prefix=b/", "--inter-hunk-context=0", "--no-relative"};
// After "diff" and "status": a submodule is a repository of its own, with filters and hooks of
// its own, and is never entered.
constexpr std::string_view kIgnoreSubmodules = "--ignore-submodules=all";
// After "blame": a text conversion would run a program of the repository's choice; the output we
// parse names each commit once, without the lines' text; and a first commit is blamed for its
// lines, not marked as where the walk stopped (an amend of a repository's only commit is a commit
// like any other).
constexpr std::array<std::string_view, 3> kBlameOptions = {"--no-textconv", "--incremental", "--root"};
// Files that `blame` and `log` read by name to map authors: one that never ends would stall them.
// Emptied, as a setting passed for the run outweighs the repository's. The list of commits to pass over
// (blame.ignoreRevsFile) cannot be emptied so: a run is refused where it is set.
constexpr std::array<std::string_view, 2> kNameMapSettings = {"mailmap.file", "mailmap.blob"};
constexpr std::string_view kBlameIgnoreList = "blame.ignorerevsfile";

template <typename Visit>
void for_each_nul_separated(std::string_view text, Visit&& visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(text.find('\0', pos), text.size());
    visit(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

void collect_nul_separated_paths(std::string_view output, std::vector<std::string>& paths) {
  for_each_nul_separated(output, [&](std::string_view piece) {
    if (!piece.empty()) paths.emplace_back(piece);
  });
}

// A configuration listing holds every setting of every file Git reads, included ones too, and
// an include can name a large file many times over. No real configuration comes near this; a
// listing that passes it fails the query rather than go unread.
constexpr std::size_t kConfigurationListLimit = std::size_t{16} << 20;

std::string format_time_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

// `run_git_with_timeout` with a limit of its own on the output.
Expected<GitOutput> run_within(const GitCommand& command, std::string_view directory, GitTimeBudget& time,
                               std::size_t output_limit = platform::kInputLimitBytes) {
  const GitTimeBudget::Run run_time = time.start_run();
  if (run_time.left().count() <= 0) return Error(fmt::format("{}{}", kTimeOutCause, format_time_limit(time.limit())));
  platform::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.working_directory = std::string(directory);
  spec.timeout = run_time.left();
  spec.output_limit = output_limit;
  if (!command.input.empty()) {
    spec.stdin_mode = platform::ChildStream::piped;
    spec.input = command.input;
  }
  // A missing object of a partial clone makes Git fetch it from the promisor remote, and the
  // remote's transport may be a program the repository or the user names (an ssh command, a
  // proxy, an upload-pack, an "ext::" URL, a remote helper). An empty protocol allow-list lets
  // no transport start, on every Git that knows the variable; newer ones also skip the fetch.
  // Nothing may ask for a password either: no ask-pass program, no terminal prompt.
  spec.env_additions = {{"GIT_ALLOW_PROTOCOL", ""},  {"GIT_PROTOCOL_FROM_USER", "0"}, {"GIT_NO_LAZY_FETCH", "1"},
                        {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_ASKPASS", ""}};
  spec.env_additions.insert(spec.env_additions.end(), command.env.begin(), command.env.end());
  // GIT_CONFIG would make `git config` read that one file, and so hide the filters the other
  // runs apply; the next four name programs for the transports that are switched off above; the
  // last four would make the pathspecs of the changed lines match other files, or none.
  spec.env_removals = {"GIT_CONFIG", "GIT_SSH", "GIT_SSH_COMMAND", "GIT_PROXY_COMMAND", "SSH_ASKPASS",
                       "GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"};
  if (!command.config.empty()) {
    spec.env_additions.emplace_back("GIT_CONFIG_COUNT", std::to_string(command.config.size()));
    for (size_t i = 0; i < command.config.size(); ++i) {
      spec.env_additions.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", i), command.config[i].first);
      spec.env_additions.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", i), command.config[i].second);
    }
  }
  Expected<platform::ProcessResult> run = platform::run_process(spec);
  if (!run) return std::move(run).error();
  if (run->timed_out) return Error(fmt::format("{}{}", kTimeOutCause, format_time_limit(time.limit())));
  GitOutput output;
  output.status = run->exit_code ? static_cast<std::uint32_t>(*run->exit_code)
                                 : 128u + static_cast<std::uint32_t>(run->signal.value_or(0));
  output.stdout_bytes = std::move(run->stdout_bytes);
  output.stderr_bytes = std::move(run->stderr_bytes);
  return output;
}

// The bytes a run of `git <args>` wrote, or its failure as every query reports one.
Expected<std::string> standard_output(Expected<GitOutput> output, std::span<const std::string_view> args) {
  if (!output) {
    // A Git that hung is installed: the start failure's hint would send the user looking for it.
    const bool timed_out = output.error().causes().empty() && output.error().message().starts_with(kTimeOutCause);
    return std::move(output).error().context(std::string(timed_out ? kTimeOut : kStartFailure));
  }
  if (output->status != 0) {
    return Error::format("`git {}` failed: {}", fmt::join(args, " "),
                         trim_white_space(decode_utf8_lossy(output->stderr_bytes)));
  }
  return std::move(output->stdout_bytes);
}

// A listing of the settings Git will apply in `directory`, NUL-ended records. Where Git cannot
// say, the query cannot tell which filters a run would start, and fails.
Expected<std::string> configuration_listing(std::string_view directory, GitTimeBudget& time,
                                            std::span<const std::string_view> args) {
  GitCommand query;
  query.args.assign(kGlobalOptions.begin(), kGlobalOptions.end());
  query.args.insert(query.args.end(), args.begin(), args.end());
  return standard_output(run_within(query, directory, time, kConfigurationListLimit), args);
}

// `git config --null --list`: one record per setting.
Expected<std::string> configuration_list(std::string_view directory, GitTimeBudget& time) {
  constexpr std::array<std::string_view, 3> kArgs = {"config", "--null", "--list"};
  return configuration_listing(directory, time, kArgs);
}

// `git config --null --list --show-origin`: each setting's record after one naming where it came
// from.
Expected<std::string> configuration_list_with_origins(std::string_view directory, GitTimeBudget& time) {
  constexpr std::array<std::string_view, 4> kArgs = {"config", "--null", "--list", "--show-origin"};
  return configuration_listing(directory, time, kArgs);
}

// The system-wide file: named with its settings, or in the error when it is missing. An
// empty one names itself nowhere.
std::optional<std::string> system_configuration_file(std::string_view directory, GitTimeBudget& time) {
  GitCommand query;
  query.args.assign(kGlobalOptions.begin(), kGlobalOptions.end());
  query.args.insert(query.args.end(), {"config", "--system", "--null", "--list", "--show-origin"});
  query.env.emplace_back("LC_ALL", "C");
  Expected<GitOutput> output = run_within(query, directory, time, kConfigurationListLimit);
  if (!output) return std::nullopt;
  if (output->status != 0) return unreadable_configuration_file(output->stderr_bytes);
  constexpr std::string_view kFile = "file:";
  const std::string& listed = output->stdout_bytes;
  std::string_view origin(listed.data(), std::min(listed.find('\0'), listed.size()));
  if (!origin.starts_with(kFile) || !platform::is_absolute_path(origin.substr(kFile.size()))) return std::nullopt;
  return std::string(origin.substr(kFile.size()));
}

// Where Git finds the repository from `directory`, all three in one run.
std::optional<GitLayout> repository_layout(std::string_view directory, GitTimeBudget& time) {
  GitCommand query;
  query.args.assign(kGlobalOptions.begin(), kGlobalOptions.end());
  query.args.insert(query.args.end(), {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir",
                                       "--git-common-dir"});
  Expected<GitOutput> output = run_within(query, directory, time);
  if (!output || output->status != 0) return std::nullopt;
  std::vector<std::string> lines;
  for_each_line(output->stdout_bytes, [&](std::string_view line) { lines.emplace_back(line); });
  if (lines.size() != 3 || !output->stdout_bytes.ends_with('\n')) return std::nullopt;
  return GitLayout{std::move(lines[0]), std::move(lines[1]), std::move(lines[2])};
}

// The configuration as Git prints it in `directory`, kept between calls where `configurations`
// can keep it.
Expected<std::string> current_configuration(std::string_view directory, KeptConfigurations* configurations,
                                            GitTimeBudget& time) {
  if (configurations == nullptr) return configuration_list(directory, time);
  const std::string here(directory);
  return configurations->configuration(
      here, ConfigurationQueries{[&] { return configuration_list_with_origins(here, time); },
                                 [&] { return repository_layout(here, time); },
                                 [&] { return system_configuration_file(here, time); }});
}

// The filter drivers a configuration list defines, by name. A configured clean or process
// filter runs a program of the repository's choice whenever `diff` or `status` reads a
// working-tree file that .gitattributes assigns to it. The configuration is the repository's,
// whichever of its directories asks.
std::vector<std::string> filter_drivers_of(std::string_view config) {
  std::vector<std::string> drivers;
  for_each_nul_separated(config, [&](std::string_view record) {
    // filter.<driver>.<setting>, then a line feed and the value if it has one; the driver name
    // may itself hold dots.
    std::string_view key = record.substr(0, record.find('\n'));
    size_t last_dot = key.rfind('.');
    if (!key.starts_with("filter.") || last_dot == std::string_view::npos || last_dot <= 7) return;
    drivers.emplace_back(key.substr(7, last_dot - 7));
  });
  // Sorted rather than searched one by one: a listing may name very many.
  std::sort(drivers.begin(), drivers.end());
  drivers.erase(std::unique(drivers.begin(), drivers.end()), drivers.end());
  return drivers;
}

// Without the configuration no run may read the working tree: which filters it would start
// cannot be told. Nor with a filter that cannot be switched off: each driver costs four
// settings in the environment of every run, and on Windows the environment holds only what
// UTF-8 can say.
Expected<std::vector<std::string>> filter_drivers_in(const Expected<std::string>& config) {
  constexpr std::size_t kMostFilterDrivers = 1000;
  if (!config) return config.error();
  std::vector<std::string> drivers = filter_drivers_of(*config);
  if (drivers.size() > kMostFilterDrivers) {
    return Error::format("more than {} filter drivers to switch off", kMostFilterDrivers)
        .context(std::string(kStartFailure));
  }
  if (!std::all_of(drivers.begin(), drivers.end(), [](const std::string& driver) { return is_valid_utf8(driver); })) {
    return Error("a filter driver named in bytes that are not UTF-8 cannot be switched off")
        .context(std::string(kStartFailure));
  }
  return drivers;
}

bool reads_working_tree(std::span<const std::string_view> args) {
  return !args.empty() && (args[0] == "diff" || args[0] == "status" || args[0] == "blame");
}

// `filter_drivers` are switched off for a run that reads the working tree.
GitCommand hardened_command(std::span<const std::string_view> args, std::span<const std::string> filter_drivers) {
  GitCommand command;
  command.args.assign(kGlobalOptions.begin(), kGlobalOptions.end());
  const bool reads_files = reads_working_tree(args);
  if (reads_files) {
    // Passed through the environment, where Git takes each key whole: on the command line
    // "filter.x=y.clean=" would set the key "filter.x". An empty command switches a filter off;
    // "required" would otherwise turn that into a failure.
    for (const std::string& driver : filter_drivers) {
      for (std::string_view setting : {"clean", "smudge", "process"}) {
        command.config.emplace_back(fmt::format("filter.{}.{}", driver, setting), "");
      }
      command.config.emplace_back(fmt::format("filter.{}.required", driver), "false");
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    command.args.emplace_back(args[i]);
    if (i != 0) continue;
    if (args[i] == "diff") command.args.insert(command.args.end(), kDiffOptions.begin(), kDiffOptions.end());
    if (args[i] == "blame") {
      command.args.insert(command.args.end(), kBlameOptions.begin(), kBlameOptions.end());
      for (std::string_view setting : kNameMapSettings) command.config.emplace_back(setting, "");
    }
    if (args[i] == "diff" || args[i] == "status") command.args.emplace_back(kIgnoreSubmodules);
  }
  return command;
}

// The bytes Git wrote, with the filter drivers already known. Paths keep them as they are: a
// name that is not UTF-8 names its file only in its own bytes, and one spelled with U+FFFD in
// their place would match no file the crawl found.
Expected<std::string> run_hardened_git(std::span<const std::string_view> args, std::string_view directory,
                                       std::span<const std::string> filter_drivers, GitTimeBudget& time) {
  return standard_output(run_within(hardened_command(args, filter_drivers), directory, time), args);
}

// `run_hardened_git` within the time the call has left, the filter drivers listed first where
// the run reads the working tree.
Expected<std::string> run_git_within(std::span<const std::string_view> args, std::string_view directory,
                                     GitTimeBudget& time) {
  Expected<std::vector<std::string>> filter_drivers = std::vector<std::string>();
  if (reads_working_tree(args)) filter_drivers = filter_drivers_in(configuration_list(directory, time));
  if (!filter_drivers) return std::move(filter_drivers).error();
  return run_hardened_git(args, directory, *filter_drivers, time);
}

// Git shows a file it takes for binary as this line in place of its hunks. No line of a hunk
// starts so (each starts with its sign), nor does a name (one with a line feed is quoted).
bool shows_a_binary_file(std::string_view diff) {
  constexpr std::string_view kLine = "\nBinary files ";
  return diff.starts_with(kLine.substr(1)) || diff.find(kLine) != std::string_view::npos;
}

// The changed lines against HEAD as Git sees every file, and where it took some file for
// binary, the sources' lines again as text. A source is read as text whatever the repository's
// attributes or size threshold call it: one that Git took for binary would show no line, and its
// findings would escape every diff-scoped road. Other files stay as Git sees them, so that a
// large binary file does not fill the output with its bytes.
struct ChangedLines {
  std::string as_git_sees_them;
  std::optional<std::string> sources_as_text;
};

// Against `revision`: HEAD, or a full object id.
Expected<ChangedLines> changed_lines(std::string_view directory, std::string_view revision,
                                     std::span<const std::string> filter_drivers, GitTimeBudget& time) {
  // Either failure reads as the one query's. After "--", the revision is only ever one: a file
  // of that name would otherwise make Git refuse to tell which is meant.
  const std::array<std::string_view, 3> query = {"diff", "--unified=0", revision};
  auto run = [&](std::span<const std::string_view> args) {
    return standard_output(run_within(hardened_command(args, filter_drivers), directory, time), query);
  };
  const std::array<std::string_view, 4> as_git_sees_them_args = {"diff", "--unified=0", revision, "--"};
  Expected<std::string> as_git_sees_them = run(as_git_sees_them_args);
  if (!as_git_sees_them) return std::move(as_git_sees_them).error();
  ChangedLines lines{std::move(*as_git_sees_them), std::nullopt};
  if (!shows_a_binary_file(lines.as_git_sees_them)) return lines;

  std::vector<std::string> pathspecs;
  // From the top whatever the directory, as the output's paths are.
  for (std::string_view extension : source_extensions()) {
    pathspecs.push_back(fmt::format(":(top,glob)**/*.{}", extension));
  }
  std::vector<std::string_view> as_text = {"diff", "--unified=0", "--text", revision, "--"};
  as_text.insert(as_text.end(), pathspecs.begin(), pathspecs.end());
  Expected<std::string> sources_as_text = run(as_text);
  if (!sources_as_text) return std::move(sources_as_text).error();
  lines.sources_as_text = std::move(*sources_as_text);
  return lines;
}

DiffScope changed_lines_scope(const ChangedLines& lines, std::string_view top) {
  if (!lines.sources_as_text) return DiffScope::from_unified_diff(lines.as_git_sees_them, top);
  DiffScope scope = DiffScope::from_unified_diff(*lines.sources_as_text, top);
  // A file with a source's extension is one the pathspecs match: its lines come from the text run.
  for (const FileDiff& file : parse_unified_diff(lines.as_git_sees_them)) {
    if (profile_for_path(file.path) != nullptr) continue;
    const std::string path = platform::join_path(top, file.path);
    for (const LineRange& range : file.ranges) scope.add_range(path, range.start, range.end);
  }
  return scope;
}

Expected<std::string> toplevel_within(std::string_view directory, GitTimeBudget& time) {
  Expected<std::string> output = run_git_within(kTopDirectoryArgs, directory, time);
  if (!output) return std::move(output).error();
  return platform_path_spelling(trim_white_space(*output));
}

// The runs of one query, each on a thread of its own beside the others, since each mostly waits
// for its child. Results in the order of `runs`, so the first failure is the one a run after
// run would have met.
std::vector<Expected<std::string>> run_side_by_side(std::span<const std::span<const std::string_view>> runs,
                                                    std::string_view top, std::span<const std::string> filter_drivers,
                                                    GitTimeBudget& time) {
  std::vector<std::future<Expected<std::string>>> started;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    started.push_back(
        start_in_background([&, i] { return run_hardened_git(runs[i], top, filter_drivers, time); }));
  }
  std::vector<Expected<std::string>> outputs;
  outputs.reserve(runs.size());
  if (!runs.empty()) outputs.push_back(run_hardened_git(runs[0], top, filter_drivers, time));
  for (std::future<Expected<std::string>>& output : started) outputs.push_back(output.get());
  return outputs;
}

// The top directory, and the filter drivers that the runs in it must switch off: asked side by
// side, since neither answer depends on the other.
struct RepositoryTop {
  Expected<std::string> top;
  Expected<std::vector<std::string>> filter_drivers;
};

RepositoryTop find_repository_top(std::string_view directory, GitTimeBudget& time) {
  std::future<Expected<std::string>> config =
      start_in_background([directory, &time] { return configuration_list(directory, time); });
  Expected<std::string> top = toplevel_within(directory, time);
  return RepositoryTop{std::move(top), filter_drivers_in(config.get())};
}

// Untracked sources count as changed from their first line to their last.
void collect_untracked_sources(const std::vector<std::string>& untracked, std::string_view top, DiffScope& scope) {
  for (const std::string& path : untracked) {
    std::string joined = platform::join_path(top, path);
    if (profile_for_path(joined)) scope.add_range(joined, kWholeFile.start, kWholeFile.end);
  }
}

bool is_acceptable_revision(std::string_view base) {
  if (base.empty() || base.front() == '-') return false;
  bool clean = true;
  bool valid = for_each_code_point(base, [&](char32_t c) {
    if (is_unicode_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) clean = false;
  });
  return valid && clean;
}


std::vector<std::string> ordered_under_top(std::vector<std::string> paths, std::string_view top) {
  std::sort(paths.begin(), paths.end(), PathOrder{});
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::string& path : paths) path = platform::join_path(top, path);
  return paths;
}

}  // namespace

Expected<GitOutput> run_git_with_timeout(const GitCommand& command, std::string_view directory, GitTimeBudget& time) {
  return run_within(command, directory, time);
}

Expected<std::string> run_git(std::span<const std::string_view> args, std::string_view directory,
                              GitTimeBudget& time) {
  Expected<std::string> output = run_git_within(args, directory, time);
  if (!output) return output;
  return decode_utf8_lossy(*output);
}

Expected<std::string> git_toplevel(std::string_view directory, GitTimeBudget& time) {
  return toplevel_within(directory, time);
}

CheckedOut checked_out(std::string_view directory, GitTimeBudget& time) {
  Expected<GitOutput> output = run_git_with_timeout(hardened_command(kCheckedOutArgs, {}), directory, time);
  if (!output || output->status != 0) return {};
  std::string text = decode_utf8_lossy(output->stdout_bytes);
  std::string_view rest = text;
  const std::size_t feed = rest.find('\n');
  if (feed == std::string_view::npos) return {};
  std::string_view commit = trim_white_space(rest.substr(0, feed));
  std::string_view branch = trim_white_space(rest.substr(feed + 1));
  if (!is_object_id(commit)) return {};
  CheckedOut out;
  out.commit = std::string(commit);
  if (!branch.empty() && branch != "HEAD") out.branch = std::string(branch);
  return out;
}

Expected<std::vector<std::string>> untracked_files(std::string_view directory, GitTimeBudget& time) {
  Expected<std::string> output = run_git_within(kUntrackedArgs, directory, time);
  if (!output) return std::move(output).error();
  std::vector<std::string> paths;
  collect_nul_separated_paths(*output, paths);
  return paths;
}

namespace {

// Every line the working tree changed against `revision` (HEAD, or a full object id), untracked
// sources whole.
// `config` is the configuration listing of `directory`, asked or on its way.
Expected<DiffScope> diff_against_revision(std::string_view directory, std::string_view revision,
                                          std::shared_future<Expected<std::string>> config, KeptGitAnswers kept,
                                          GitTimeBudget& time) {
  UntrackedListings* listings = kept.untracked_listings;
  // Listing the untracked files takes Git longest, so it starts at once, in `directory`: as a
  // rule the top directory itself, and the list counts only when it is.
  const std::string here_as_given(directory);
  std::future<Expected<std::string>> untracked_here = start_in_background([&] {
    auto list = [&] { return run_hardened_git(kUntrackedArgs, here_as_given, {}, time); };
    return listings ? listings->listing(here_as_given, config, list) : list();
  });
  // The diff names paths from the top directory wherever it runs, so it need not wait for Git
  // to say which directory that is; only for the filters it must switch off.
  std::future<Expected<ChangedLines>> diff_here = start_in_background([&]() -> Expected<ChangedLines> {
    Expected<std::vector<std::string>> filter_drivers = filter_drivers_in(config.get());
    if (!filter_drivers) return std::move(filter_drivers).error();
    return changed_lines(here_as_given, revision, *filter_drivers, time);
  });
  Expected<std::string> top_found = toplevel_within(directory, time);
  if (!top_found) return std::move(top_found).error();
  const std::string& top = *top_found;
  Expected<std::string> here = platform::canonical_path(directory);
  const bool here_is_top = here && compare_paths(*here, top) == 0;
  std::future<Expected<std::string>> untracked_at_top;
  if (!here_is_top) {
    untracked_at_top =
        start_in_background([&top, &time] { return run_hardened_git(kUntrackedArgs, top, {}, time); });
  }
  Expected<ChangedLines> diff = diff_here.get();
  Expected<std::string> untracked = here_is_top ? untracked_here.get() : untracked_at_top.get();
  if (!diff) return std::move(diff).error();
  if (!untracked) return std::move(untracked).error();
  DiffScope scope = changed_lines_scope(*diff, top);
  std::vector<std::string> untracked_paths;
  collect_nul_separated_paths(*untracked, untracked_paths);
  collect_untracked_sources(untracked_paths, top, scope);
  return scope;
}

}  // namespace

Expected<DiffScope> diff_against_head(std::string_view directory, KeptGitAnswers kept, GitTimeBudget& time) {
  KeptConfigurations* configurations = kept.configurations;
  std::shared_future<Expected<std::string>> config =
      start_in_background([directory, configurations, &time] {
        return current_configuration(directory, configurations, time);
      }).share();
  return diff_against_revision(directory, kHead, std::move(config), kept, time);
}

Expected<std::string> working_tree_configuration(std::string_view top, KeptGitAnswers kept, GitTimeBudget& time) {
  return current_configuration(top, kept.configurations, time);
}

Expected<DiffScope> diff_against_commit(std::string_view top, std::string_view commit,
                                        const Expected<std::string>& configuration, KeptGitAnswers kept,
                                        GitTimeBudget& time) {
  // A commit id may come from a file the repository could have written: only hexadecimal digits
  // reach Git, and never as an option.
  if (!is_object_id(commit)) return Error("not a commit id");
  std::promise<Expected<std::string>> listed;
  listed.set_value(configuration);
  return diff_against_revision(top, commit, listed.get_future().share(), kept, time);
}

bool is_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> head_commit(std::string_view directory, GitTimeBudget& time) {
  constexpr std::array<std::string_view, 4> args = {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"};
  Expected<GitOutput> output = run_within(hardened_command(args, {}), directory, time);
  if (!output || output->status != 0) return std::nullopt;
  std::string_view commit = trim_white_space(output->stdout_bytes);
  if (!is_object_id(commit)) return std::nullopt;
  return std::string(commit);
}

namespace {

// Whether a configuration listing sets `key` (as Git lists keys: section and name in lower case).
bool configuration_sets(std::string_view config, std::string_view key) {
  bool sets = false;
  for_each_nul_separated(config, [&](std::string_view record) {
    if (record.substr(0, record.find('\n')) == key) sets = true;
  });
  return sets;
}

// Who made each commit, as the commit records it: never through a name map, which `%aN` would
// read from the working tree.
constexpr std::string_view kMadeByFormat = "--format=%an <%ae>%x00%cn <%ce>%x00%ct";

// `git rev-list` with `kMadeByFormat`: each commit's "commit <id>" line, then its line of three
// fields.
Expected<std::vector<CommitSince>> listed_commits(std::span<const std::string_view> args,
                                                  std::string_view directory, GitTimeBudget& time) {
  Expected<std::string> listed = run_git_within(args, directory, time);
  if (!listed) return std::move(listed).error();
  constexpr std::string_view kCommitLine = "commit ";
  std::vector<CommitSince> commits;
  bool malformed = false;
  bool made_by_next = false;
  for_each_line(*listed, [&](std::string_view line) {
    if (!made_by_next) {
      if (!line.starts_with(kCommitLine) || !is_object_id(line.substr(kCommitLine.size()))) {
        malformed = true;
        return;
      }
      commits.push_back(CommitSince{std::string(line.substr(kCommitLine.size())), {}, 0});
      made_by_next = true;
      return;
    }
    made_by_next = false;
    const std::size_t author_end = line.find('\0');
    const std::size_t committer_end = line.find('\0', author_end == std::string_view::npos ? 0 : author_end + 1);
    std::optional<std::uint64_t> seconds =
        committer_end == std::string_view::npos ? std::nullopt : parse_decimal(line.substr(committer_end + 1));
    if (!seconds) {
      malformed = true;
      return;
    }
    CommitSince& commit = commits.back();
    commit.made_by.author = std::string(line.substr(0, author_end));
    commit.made_by.committer = std::string(line.substr(author_end + 1, committer_end - author_end - 1));
    commit.commit_time = *seconds;
  });
  if (malformed || made_by_next) return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
  return commits;
}

// The identity `git var` prints, "Name <email> seconds zone", without its date.
Expected<std::string> identity_without_date(Expected<std::string> printed, std::string_view variable) {
  if (!printed) return printed;
  std::string_view identity = trim_white_space(*printed);
  for (int field = 0; field < 2; ++field) {
    const std::size_t space = identity.rfind(' ');
    if (space == std::string_view::npos) return Error::format("`git var {}` wrote what it does not write", variable);
    identity = identity.substr(0, space);
  }
  if (!identity.ends_with('>')) return Error::format("`git var {}` wrote what it does not write", variable);
  return std::string(identity);
}

}  // namespace

Expected<bool> is_ancestor_commit(std::string_view directory, std::string_view ancestor, std::string_view commit,
                                  GitTimeBudget& time) {
  if (!is_object_id(ancestor) || !is_object_id(commit)) return Error("not a commit id");
  const std::array<std::string_view, 4> args = {"merge-base", "--is-ancestor", ancestor, commit};
  Expected<GitOutput> output = run_within(hardened_command(args, {}), directory, time);
  // Exit 1 without a word: not an ancestor. Anything else but success is a failure to tell.
  if (output && output->status == 1 && output->stderr_bytes.empty()) return false;
  Expected<std::string> answered = standard_output(std::move(output), args);
  if (!answered) return std::move(answered).error();
  return true;
}

Expected<std::vector<std::string>> independent_commits(std::string_view directory,
                                                       std::span<const std::string> commits, GitTimeBudget& time) {
  if (!std::all_of(commits.begin(), commits.end(), [](const std::string& id) { return is_object_id(id); }))
    return Error("not a commit id");
  std::vector<std::string_view> args = {"merge-base", "--independent"};
  args.insert(args.end(), commits.begin(), commits.end());
  Expected<std::string> output = run_git_within(args, directory, time);
  if (!output) return std::move(output).error();
  std::vector<std::string> independent;
  for_each_line(*output, [&](std::string_view line) {
    if (is_object_id(line)) independent.emplace_back(line);
  });
  return independent;
}

Expected<CommitIdentity> new_commit_identity(std::string_view directory, GitTimeBudget& time) {
  constexpr std::array<std::string_view, 2> kAuthor = {"var", "GIT_AUTHOR_IDENT"};
  constexpr std::array<std::string_view, 2> kCommitter = {"var", "GIT_COMMITTER_IDENT"};
  const std::array<std::span<const std::string_view>, 2> runs = {kAuthor, kCommitter};
  std::vector<Expected<std::string>> outputs = run_side_by_side(runs, directory, {}, time);
  Expected<std::string> author = identity_without_date(std::move(outputs[0]), kAuthor[1]);
  if (!author) return std::move(author).error();
  Expected<std::string> committer = identity_without_date(std::move(outputs[1]), kCommitter[1]);
  if (!committer) return std::move(committer).error();
  return CommitIdentity{std::move(*author), std::move(*committer)};
}

Expected<std::vector<CommitSince>> commits_since(std::string_view directory, std::string_view since,
                                                 GitTimeBudget& time) {
  if (!is_object_id(since)) return Error("not a commit id");
  const std::string not_since = fmt::format("^{}", since);
  const std::array<std::string_view, 4> args = {"rev-list", kMadeByFormat, kHead, not_since};
  return listed_commits(args, directory, time);
}

namespace {

// The id, identities and commit time that `kWithLinesFormat` writes after "commit "; nothing where
// the line is not so.
std::optional<CommitSince> commit_with_lines(std::string_view line) {
  const std::size_t id_end = line.find('\0');
  const std::size_t author_end = line.find('\0', id_end == std::string_view::npos ? line.size() : id_end + 1);
  const std::size_t committer_end =
      line.find('\0', author_end == std::string_view::npos ? line.size() : author_end + 1);
  if (committer_end == std::string_view::npos || !is_object_id(line.substr(0, id_end))) return std::nullopt;
  std::optional<std::uint64_t> seconds = parse_decimal(line.substr(committer_end + 1));
  if (!seconds) return std::nullopt;
  return CommitSince{std::string(line.substr(0, id_end)),
                     CommitIdentity{std::string(line.substr(id_end + 1, author_end - id_end - 1)),
                                    std::string(line.substr(author_end + 1, committer_end - author_end - 1))},
                     *seconds};
}

// The options of a patch whose added lines we parse: two trees of the object store, so that no
// file of the working tree is read and no filter runs; a source read as text whatever the
// repository's attributes call it; neither a text conversion nor an external diff program; each
// hunk without context and apart from the next; the names with the prefixes we parse; and the
// lines told apart as blame tells them, whatever the repository's configuration prefers.
constexpr std::array<std::string_view, 12> kAddedLinesPatchOptions = {
    "-p",          "--unified=0",  "--inter-hunk-context=0", "--text",          "--no-ext-diff",  "--no-textconv",
    "--no-color", "--no-renames", "--no-relative",          "--src-prefix=a/", "--dst-prefix=b/", "--diff-algorithm=myers"};
// The most bytes of file names one run is handed, well within a command line on every system.
constexpr std::size_t kMostPathspecBytes = std::size_t{16} << 10;
// Each record of such a patch starts with this, then what its format puts after it.
constexpr std::string_view kRecordStart = "commit ";

// One record of a patch listing: its first line, after `kRecordStart`, and the hunks it added to
// each file.
struct PatchRecord {
  std::string_view header;
  HunksByFile files;
};

// The first line a hunk header "@@ -a,b +c,d @@" gives the new file, where it adds lines.
std::optional<std::uint64_t> new_first_line(std::string_view header) {
  const std::size_t plus = header.find(" +");
  if (plus == std::string_view::npos) return std::nullopt;
  std::string_view numbers = header.substr(plus + 2);
  numbers = numbers.substr(0, std::min(numbers.find(','), numbers.find(' ')));
  return parse_decimal(numbers);
}

// The records of `listed`, a listing of `kAddedLinesPatchOptions` patches each after its
// `kRecordStart` line; nothing where something else comes before the first.
std::optional<std::vector<PatchRecord>> patch_records(std::string_view listed) {
  std::vector<PatchRecord> records;
  std::vector<AddedHunk>* hunks = nullptr;
  bool in_hunk = false;
  bool malformed = false;
  for_each_line(listed, [&](std::string_view line) {
    if (line.starts_with(kRecordStart)) {
      records.push_back(PatchRecord{line.substr(kRecordStart.size()), {}});
      hunks = nullptr;
      in_hunk = false;
    } else if (records.empty()) {
      malformed = !line.empty();
    } else if (line.starts_with("diff --git ")) {
      hunks = nullptr;
      in_hunk = false;
    } else if (!in_hunk && line.starts_with("+++ ")) {
      // "+++ /dev/null" for a file taken away, which added nothing.
      std::string path = unquoted_diff_name(line.substr(4));
      if (path.starts_with("b/")) {
        hunks = &records.back().files.emplace_back(path.substr(2), std::vector<AddedHunk>()).second;
      }
    } else if (line.starts_with("@@")) {
      // Only the lines of a hunk are the file's: a header line may begin with a sign too.
      in_hunk = hunks != nullptr;
      if (!in_hunk) return true;
      std::optional<std::uint64_t> first = new_first_line(line);
      malformed = !first;
      if (first) hunks->push_back(AddedHunk{*first, {}});
    } else if (in_hunk && line.starts_with('+')) {
      hunks->back().lines.emplace_back(without_carriage_return(line.substr(1)));
    }
    return !malformed;
  });
  if (malformed) return std::nullopt;
  // A hunk that only took lines away added none.
  for (PatchRecord& record : records) {
    for (auto& [file, file_hunks] : record.files) {
      std::erase_if(file_hunks, [](const AddedHunk& hunk) { return hunk.lines.empty(); });
    }
  }
  return records;
}

// `files` as literal pathspecs after "--"; refused where a command line would not hold them.
Expected<std::vector<std::string>> literal_pathspecs(std::span<const std::string> files) {
  std::vector<std::string> pathspecs;
  pathspecs.reserve(files.size());
  std::size_t bytes = 0;
  for (const std::string& file : files) {
    pathspecs.push_back(fmt::format(":(literal){}", file));
    bytes += pathspecs.back().size() + 1;
  }
  if (bytes > kMostPathspecBytes) return Error::format("more than {} bytes of file names", kMostPathspecBytes);
  return pathspecs;
}

// `log` of the commits `revisions` name that changed one of `files`, each with the hunks it added
// there: see `CommitWithLines`. `merges`: how merges are shown, as `log` takes it. At most
// `most` + 1.
Expected<std::vector<CommitWithLines>> commits_with_their_lines(std::span<const std::string_view> revisions,
                                                                std::string_view merges,
                                                                std::span<const std::string> files,
                                                                std::string_view top, std::size_t most,
                                                                GitTimeBudget& time) {
  if (files.empty()) return std::vector<CommitWithLines>();
  Expected<std::vector<std::string>> pathspecs = literal_pathspecs(files);
  if (!pathspecs) return std::move(pathspecs).error();
  const std::string count = fmt::format("--max-count={}", most + 1);
  // Each commit on one line, its id, author, committer and commit time, then its patch: the commit
  // against its first parent, or against nothing where it has none. Neither a name map (which
  // `log` reads from the working tree), a note nor a signature check is read.
  constexpr std::string_view kWithLinesFormat = "--format=commit %H%x00%an <%ae>%x00%cn <%ce>%x00%ct";
  std::vector<std::string_view> args = {"log", kWithLinesFormat, count, merges, "--no-mailmap",
                                        "--no-show-signature", "--no-notes"};
  args.insert(args.end(), kAddedLinesPatchOptions.begin(), kAddedLinesPatchOptions.end());
  args.insert(args.end(), revisions.begin(), revisions.end());
  args.emplace_back("--");
  args.insert(args.end(), pathspecs->begin(), pathspecs->end());
  GitCommand command = hardened_command(args, {});
  // A first commit shows what it added; no name map is read, whatever the settings say.
  command.config.emplace_back("log.showroot", "true");
  for (std::string_view setting : kNameMapSettings) command.config.emplace_back(setting, "");
  Expected<std::string> listed = standard_output(run_within(command, top, time), args);
  if (!listed) return std::move(listed).error();

  auto malformed = [&] { return Error::format("`git {}` wrote what it does not write", fmt::join(args, " ")); };
  std::optional<std::vector<PatchRecord>> records = patch_records(*listed);
  if (!records) return malformed();
  std::vector<CommitWithLines> commits;
  for (PatchRecord& record : *records) {
    std::optional<CommitSince> commit = commit_with_lines(record.header);
    if (!commit) return malformed();
    commits.push_back(CommitWithLines{std::move(*commit), std::move(record.files)});
  }
  return commits;
}

}  // namespace

Expected<std::vector<CommitWithLines>> commits_beside_head(std::string_view top, std::string_view since,
                                                           std::uint64_t after, std::span<const std::string> files,
                                                           std::size_t most, GitTimeBudget& time) {
  if (!is_object_id(since)) return Error("not a commit id");
  const std::string max_age = fmt::format("--max-age={}", after);
  const std::array<std::string_view, 6> revisions = {max_age, "--all", "--reflog", "--not", kHead, since};
  return commits_with_their_lines(revisions, "--no-merges", files, top, most, time);
}

Expected<std::vector<CommitWithLines>> commits_since_with_lines(std::string_view top, std::string_view since,
                                                                std::span<const std::string> files, std::size_t most,
                                                                GitTimeBudget& time) {
  if (!is_object_id(since)) return Error("not a commit id");
  const std::array<std::string_view, 3> revisions = {kHead, "--not", since};
  // Blame gives a merge the lines it made itself, which its diff against its first parent shows
  // among the others it brought.
  return commits_with_their_lines(revisions, "--diff-merges=first-parent", files, top, most, time);
}

Expected<std::vector<BranchTip>> branch_tips(std::string_view directory, GitTimeBudget& time) {
  const std::array<std::string_view, 5> args = {
      "for-each-ref", "--sort=-committerdate",
      "--format=%(objectname)%00%(objecttype)%00%(symref)%00%(committerdate:unix)", "refs/heads", "refs/remotes"};
  Expected<std::string> listed = standard_output(run_within(hardened_command(args, {}), directory, time), args);
  if (!listed) return std::move(listed).error();
  std::vector<BranchTip> tips;
  std::unordered_set<std::string_view> seen;
  bool malformed = false;
  for_each_line(*listed, [&](std::string_view line) {
    std::array<std::string_view, 4> fields;
    for (std::size_t field = 0; field + 1 < fields.size(); ++field) {
      const std::size_t end = line.find('\0');
      fields[field] = line.substr(0, end);
      line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    }
    fields.back() = line;
    std::optional<std::uint64_t> seconds = parse_decimal(fields[3]);
    if (!is_object_id(fields[0]) || !seconds) {
      malformed = true;
      return false;
    }
    // A symbolic ref (a remote's HEAD) names a branch listed on its own.
    if (fields[1] == "commit" && fields[2].empty() && seen.insert(fields[0]).second) {
      tips.push_back(BranchTip{std::string(fields[0]), *seconds});
    }
    return true;
  });
  if (malformed) return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
  return tips;
}

namespace {

// The added lines of one file of a record, by their line in the new file.
std::vector<std::pair<std::uint64_t, std::string*>> added_lines_of(std::vector<AddedHunk>& hunks) {
  std::vector<std::pair<std::uint64_t, std::string*>> lines;
  for (AddedHunk& hunk : hunks) {
    for (std::size_t at = 0; at < hunk.lines.size(); ++at) lines.emplace_back(hunk.first + at, &hunk.lines[at]);
  }
  return lines;
}

// The hunks of `file` that every one of `records` (one per base) added at the same lines.
std::vector<AddedHunk> added_against_every_base(std::span<PatchRecord* const> records, const std::string& file) {
  std::vector<std::pair<std::uint64_t, std::string*>> common;
  bool first = true;
  for (PatchRecord* record : records) {
    auto found = std::find_if(record->files.begin(), record->files.end(),
                              [&](const auto& entry) { return entry.first == file; });
    if (found == record->files.end()) return {};
    std::vector<std::pair<std::uint64_t, std::string*>> lines = added_lines_of(found->second);
    if (first) {
      common = std::move(lines);
      first = false;
      continue;
    }
    std::vector<std::pair<std::uint64_t, std::string*>> kept;
    std::set_intersection(common.begin(), common.end(), lines.begin(), lines.end(), std::back_inserter(kept),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
    common = std::move(kept);
  }
  std::vector<AddedHunk> hunks;
  for (const auto& [line, text] : common) {
    if (hunks.empty() || hunks.back().first + hunks.back().lines.size() != line) hunks.push_back(AddedHunk{line, {}});
    hunks.back().lines.push_back(std::move(*text));
  }
  return hunks;
}

}  // namespace

Expected<std::vector<HunksHeld>> hunks_held_beyond(std::string_view top, std::span<const CommitOnBases> commits,
                                                   std::span<const std::string> files, GitTimeBudget& time) {
  for (const CommitOnBases& commit : commits) {
    if (!is_object_id(commit.commit) ||
        !std::all_of(commit.bases.begin(), commit.bases.end(), [](const std::string& id) { return is_object_id(id); })) {
      return Error("not a commit id");
    }
  }
  std::vector<HunksHeld> held;
  if (commits.empty() || files.empty()) return held;
  Expected<std::vector<std::string>> pathspecs = literal_pathspecs(files);
  if (!pathspecs) return std::move(pathspecs).error();
  // A commit given with another on one line is compared with it as with its parent; every pair
  // gets its record, an empty one too, named by both.
  std::vector<std::string_view> args = {"diff-tree", "--stdin", "-r", "--always", "--no-notes", "--no-show-signature",
                                        "--format=commit %H %P"};
  args.insert(args.end(), kAddedLinesPatchOptions.begin(), kAddedLinesPatchOptions.end());
  args.emplace_back("--");
  args.insert(args.end(), pathspecs->begin(), pathspecs->end());
  GitCommand command = hardened_command(args, {});
  std::size_t pairs = 0;
  for (const CommitOnBases& commit : commits) {
    for (const std::string& base : commit.bases) command.input += fmt::format("{} {}\n", commit.commit, base);
    pairs += commit.bases.size();
  }
  if (pairs == 0) return held;
  Expected<std::string> listed = standard_output(run_within(command, top, time), args);
  if (!listed) return std::move(listed).error();
  std::optional<std::vector<PatchRecord>> records = patch_records(*listed);
  if (!records || records->size() != pairs) {
    return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
  }
  // The records come in the order of the pairs.
  std::size_t next = 0;
  for (const CommitOnBases& commit : commits) {
    std::vector<PatchRecord*> of_commit;
    for (const std::string& base : commit.bases) {
      PatchRecord& record = (*records)[next++];
      if (record.header != fmt::format("{} {}", commit.commit, base)) {
        return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
      }
      of_commit.push_back(&record);
    }
    if (of_commit.empty()) continue;
    HunksHeld holds{commit.commit, {}};
    for (const auto& [file, hunks] : of_commit.front()->files) {
      std::vector<AddedHunk> common = added_against_every_base(of_commit, file);
      if (!common.empty()) holds.files.emplace_back(file, std::move(common));
    }
    if (!holds.files.empty()) held.push_back(std::move(holds));
  }
  return held;
}

Expected<std::vector<std::vector<std::string>>> where_commits_left(std::string_view top, std::string_view since,
                                                                   std::span<const std::string> commits,
                                                                   GitTimeBudget& time) {
  const auto is_id = [](const std::string& id) { return is_object_id(id); };
  if (!is_object_id(since) || !std::all_of(commits.begin(), commits.end(), is_id)) return Error("not a commit id");
  std::vector<std::vector<std::string>> bases(commits.size());
  if (commits.empty()) return bases;
  // Each commit `since` has not, with its parents; one that `since` has is where a walk leaves.
  const std::string not_since = fmt::format("^{}", since);
  std::vector<std::string_view> args = {"rev-list", "--parents"};
  args.insert(args.end(), commits.begin(), commits.end());
  args.emplace_back(not_since);
  Expected<std::string> listed = run_git_within(args, top, time);
  if (!listed) return std::move(listed).error();
  std::unordered_map<std::string_view, std::size_t> index;
  std::vector<std::vector<std::string_view>> parents;
  bool malformed = false;
  for_each_line(*listed, [&](std::string_view line) {
    std::vector<std::string_view> ids;
    for (std::size_t at = 0; at <= line.size();) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      ids.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    if (!std::all_of(ids.begin(), ids.end(), [](std::string_view id) { return is_object_id(id); }) ||
        !index.try_emplace(ids.front(), parents.size()).second) {
      malformed = true;
      return false;
    }
    parents.emplace_back(ids.begin() + 1, ids.end());
    return true;
  });
  if (malformed) return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
  // A walk from each commit through those `since` has not; the parents it meets outside them are
  // where it stands on `since`'s history.
  std::vector<std::size_t> visited(parents.size(), 0);
  for (std::size_t at = 0; at < commits.size(); ++at) {
    auto found = index.find(commits[at]);
    if (found == index.end()) continue;
    std::vector<std::size_t> pending{found->second};
    visited[found->second] = at + 1;
    std::set<std::string_view> met;
    while (!pending.empty()) {
      const std::size_t commit = pending.back();
      pending.pop_back();
      for (std::string_view parent : parents[commit]) {
        auto own = index.find(parent);
        if (own == index.end()) {
          met.insert(parent);
        } else if (visited[own->second] != at + 1) {
          visited[own->second] = at + 1;
          pending.push_back(own->second);
        }
      }
    }
    bases[at].assign(met.begin(), met.end());
  }
  return bases;
}

Expected<std::vector<HeadMove>> head_moves(std::string_view directory, std::size_t most, GitTimeBudget& time) {
  const std::string count = fmt::format("--max-count={}", most + 1);
  // "%gd" with Unix dates reads "HEAD@{<seconds>}".
  const std::array<std::string_view, 9> args = {"log",          "--walk-reflogs",      "--date=unix",
                                                "--no-mailmap", "--no-notes",          "--no-show-signature",
                                                "--format=%H%x00%gd%x00%gs", count,    kHead};
  GitCommand command = hardened_command(args, {});
  for (std::string_view setting : kNameMapSettings) command.config.emplace_back(setting, "");
  Expected<std::string> listed = standard_output(run_within(command, directory, time), args);
  if (!listed) return std::move(listed).error();
  std::vector<HeadMove> moves;
  bool malformed = false;
  for_each_line(*listed, [&](std::string_view line) {
    const std::size_t id_end = line.find('\0');
    const std::size_t selector_end = line.find('\0', id_end == std::string_view::npos ? line.size() : id_end + 1);
    constexpr std::string_view kSelectorStart = "HEAD@{";
    std::string_view selector =
        selector_end == std::string_view::npos ? std::string_view() : line.substr(id_end + 1, selector_end - id_end - 1);
    std::optional<std::uint64_t> seconds;
    if (selector.starts_with(kSelectorStart) && selector.ends_with('}')) {
      seconds = parse_decimal(selector.substr(kSelectorStart.size(), selector.size() - kSelectorStart.size() - 1));
    }
    if (!seconds || !is_object_id(line.substr(0, id_end))) {
      malformed = true;
      return false;
    }
    moves.push_back(HeadMove{std::string(line.substr(0, id_end)), *seconds, std::string(line.substr(selector_end + 1))});
    return true;
  });
  if (malformed) return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
  return moves;
}

Expected<std::vector<LineOrigin>> working_tree_line_origins(std::string_view top, std::string_view since,
                                                            std::string_view file, std::string_view text,
                                                            const Expected<std::string>& configuration,
                                                            GitTimeBudget& time) {
  if (!is_object_id(since)) return Error("not a commit id");
  if (!configuration) return configuration.error();
  // The file it names is read whole by Git, whatever it is, and none of its commits can be told.
  if (configuration_sets(*configuration, kBlameIgnoreList)) return Error("blame.ignoreRevsFile is set");
  Expected<std::vector<std::string>> filter_drivers = filter_drivers_in(configuration);
  if (!filter_drivers) return std::move(filter_drivers).error();
  // Blame reads the name map of the folder it takes for the working tree whatever the settings
  // say: given an empty folder of ours for it, and the text from a file of ours there, it opens
  // nothing of the working tree. Attributes it then takes from the index.
  Expected<platform::ScratchDirectory> scratch = platform::ScratchDirectory::make();
  if (!scratch) return std::move(scratch).error().context("making a folder for `git blame`");
  const std::string tree = platform::join_path(scratch->path(), "tree");
  const std::string contents = platform::join_path(scratch->path(), "contents");
  if (Status made = platform::create_directories(tree); !made) {
    return std::move(made).error().context("making a folder for `git blame`");
  }
  Expected<bool> written = platform::create_file_if_absent(contents, text);
  if (!written || !*written) {
    return (written ? Error("it was there already") : std::move(written).error())
        .context("writing the text `git blame` reads");
  }
  const std::string not_since = fmt::format("^{}", since);
  const std::array<std::string_view, 6> args = {"blame", "--contents", contents, not_since, "--", file};
  GitCommand command = hardened_command(args, *filter_drivers);
  const std::string work_tree = fmt::format("--work-tree={}", tree);
  command.args.insert(command.args.begin() + static_cast<std::ptrdiff_t>(kGlobalOptions.size()), work_tree);
  Expected<std::string> output = standard_output(run_within(command, top, time), args);
  if (!output) return std::move(output).error();

  // Each run of lines starts with "<commit> <line then> <line now> <lines>", and its commit's
  // details follow the first run that names it, down to the "filename" line that ends every run.
  std::vector<LineOrigin> origins;
  std::vector<std::string> passed_commits;  // marked "boundary": `since` has them
  bool in_run = false;
  bool malformed = false;
  for_each_line(*output, [&](std::string_view line) {
    if (in_run) {
      if (line.starts_with("filename ")) {
        in_run = false;
      } else if (line == "boundary") {
        passed_commits.push_back(origins.back().commit);
      }
      return;
    }
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at <= line.size() && fields.size() < 5) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    std::optional<std::uint64_t> first = fields.size() == 4 ? parse_decimal(fields[2]) : std::nullopt;
    std::optional<std::uint64_t> count = fields.size() == 4 ? parse_decimal(fields[3]) : std::nullopt;
    if (!first || !count || *first == 0 || *count == 0 || !is_object_id(fields[0])) {
      malformed = true;
      return;
    }
    origins.push_back(LineOrigin{LineRange{*first, *first + *count - 1}, std::string(fields[0])});
    in_run = true;
  });
  if (malformed || in_run) return Error::format("`git {}` wrote what it does not write", fmt::join(args, " "));
  std::sort(passed_commits.begin(), passed_commits.end());
  for (LineOrigin& origin : origins) {
    if (std::binary_search(passed_commits.begin(), passed_commits.end(), origin.commit)) {
      origin.commit.clear();
    }
  }
  std::sort(origins.begin(), origins.end(),
            [](const LineOrigin& a, const LineOrigin& b) { return a.lines.start < b.lines.start; });
  return origins;
}

Expected<GitChanges> changed_files_for_tests(std::string_view directory, std::optional<std::string_view> base,
                                             bool staged, GitTimeBudget& time) {
  // Checked before anything runs: a revision must never reach `git` as an option.
  if (!staged && base && !is_acceptable_revision(*base)) {
    return Error::format("invalid revision '{}': must be a git ref without options", *base);
  }
  RepositoryTop repository = find_repository_top(directory, time);
  if (!repository.top) return std::move(repository.top).error();
  if (!repository.filter_drivers) return std::move(repository.filter_drivers).error();
  const std::string& top = *repository.top;

  // Changed files at even places, deleted files at odd ones; the untracked files come last, at an
  // even place, and add to changed.
  std::vector<std::span<const std::string_view>> runs;
  const std::string range = base ? fmt::format("{}...HEAD", *base) : std::string();
  const std::array<std::string_view, 4> since_changed = {"diff", "--name-only", "-z", range};
  const std::array<std::string_view, 5> since_deleted = {"diff", "--name-only", "--diff-filter=D", "-z", range};
  if (staged) {
    runs = {kStagedChangedArgs, kStagedDeletedArgs};
  } else {
    if (base) runs = {since_changed, since_deleted};
    runs.insert(runs.end(), {kWorkingChangedArgs, kWorkingDeletedArgs, kUntrackedArgs});
  }
  std::vector<Expected<std::string>> outputs = run_side_by_side(runs, top, *repository.filter_drivers, time);

  std::vector<std::string> changed, deleted;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i]) return std::move(outputs[i]).error();
    collect_nul_separated_paths(*outputs[i], i % 2 == 0 ? changed : deleted);
  }

  GitChanges changes;
  changes.changed = ordered_under_top(std::move(changed), top);
  changes.deleted = ordered_under_top(std::move(deleted), top);
  changes.top = top;
  return changes;
}

}  // namespace ravlet
