#include "diff/git.h"

#include <algorithm>
#include <array>
#include <iterator>

#include <fmt/format.h>

#include "platform/paths.h"
#include "platform/process.h"
#include "profiles/registry.h"
#include "util/path_order.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kStartFailure = "failed to run `git` (is it installed and on PATH?)";

constexpr std::array<std::string_view, 2> kTopDirectoryArgs = {"rev-parse", "--show-toplevel"};
constexpr std::array<std::string_view, 3> kCurrentBranchArgs = {"rev-parse", "--abbrev-ref", "HEAD"};
constexpr std::array<std::string_view, 3> kChangedLinesArgs = {"diff", "--unified=0", "HEAD"};
constexpr std::array<std::string_view, 4> kUntrackedArgs = {"status", "--porcelain", "-z", "--untracked-files=all"};
constexpr std::array<std::string_view, 4> kWorkingChangedArgs = {"diff", "--name-only", "-z", "HEAD"};
constexpr std::array<std::string_view, 5> kWorkingDeletedArgs = {"diff", "--name-only", "--diff-filter=D", "-z",
                                                                 "HEAD"};
constexpr std::array<std::string_view, 4> kStagedChangedArgs = {"diff", "--cached", "--name-only", "-z"};
constexpr std::array<std::string_view, 5> kStagedDeletedArgs = {"diff", "--cached", "--name-only",
                                                                "--diff-filter=D", "-z"};

// Before the subcommand: no pager, no index refresh written back (which would run the
// post-index-change hook), no hooks at all, no file-system monitor program, and no octal escapes
// in the names we parse.
constexpr std::array<std::string_view, 8> kGlobalOptions = {
    "--no-pager", "--no-optional-locks", "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false",
    "-c",         "core.quotePath=false"};
// After "diff": configured external diff programs, text conversions, colours, prefixes and
// merged hunks would all change what we parse, or run programs of the repository's choice.
constexpr std::array<std::string_view, 6> kDiffOptions = {"--no-ext-diff",   "--no-textconv",
                                                          "--no-color",      "--src-prefix=a/",
                                                          "--dst-prefix=b/", "--inter-hunk-context=0"};
// After "diff" and "status": a submodule is a repository of its own, with filters and hooks of
// its own, and is never entered.
constexpr std::string_view kIgnoreSubmodules = "--ignore-submodules=all";

template <typename Visit>
void for_each_nul_separated(std::string_view text, Visit&& visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(text.find('\0', pos), text.size());
    visit(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// The filter drivers the repository's configuration defines, by name. A configured clean or
// process filter runs a program of the repository's choice whenever `diff` or `status` reads a
// working-tree file that .gitattributes assigns to it.
std::vector<std::string> configured_filter_drivers(std::string_view directory) {
  GitCommand query;
  query.args.assign(kGlobalOptions.begin(), kGlobalOptions.end());
  query.args.insert(query.args.end(), {"config", "--null", "--name-only", "--get-regexp", "^filter\\."});
  Expected<GitOutput> output = run_git_with_timeout(query, directory);
  std::vector<std::string> drivers;
  if (!output || output->status != 0) return drivers;
  for_each_nul_separated(output->stdout_bytes, [&](std::string_view key) {
    // filter.<driver>.<setting>; the driver name may itself hold dots.
    size_t last_dot = key.rfind('.');
    if (!key.starts_with("filter.") || last_dot == std::string_view::npos || last_dot <= 7) return;
    std::string driver(key.substr(7, last_dot - 7));
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) drivers.push_back(std::move(driver));
  });
  return drivers;
}

GitCommand hardened_command(std::span<const std::string_view> args, std::string_view directory) {
  GitCommand command;
  command.args.assign(kGlobalOptions.begin(), kGlobalOptions.end());
  bool reads_working_tree = !args.empty() && (args[0] == "diff" || args[0] == "status");
  if (reads_working_tree) {
    // Passed through the environment, where Git takes each key whole: on the command line
    // "filter.x=y.clean=" would set the key "filter.x". An empty command switches a filter off;
    // "required" would otherwise turn that into a failure.
    for (const std::string& driver : configured_filter_drivers(directory)) {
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
    if (reads_working_tree) command.args.emplace_back(kIgnoreSubmodules);
  }
  return command;
}

std::string format_time_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

// One untracked entry of `git status --porcelain -z`, or nothing for any other entry.
std::optional<std::string_view> next_untracked_path(std::string_view piece) {
  if (piece.size() > 3 && piece.starts_with("?? ")) return piece.substr(3);
  return std::nullopt;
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

Status collect_nul_separated_paths(std::span<const std::string_view> args, std::string_view top,
                                   std::vector<std::string>& paths) {
  Expected<std::string> output = run_git(args, top);
  if (!output) return std::move(output).error();
  for_each_nul_separated(*output, [&](std::string_view piece) {
    if (!piece.empty()) paths.emplace_back(piece);
  });
  return {};
}

std::vector<std::string> ordered_under_top(std::vector<std::string> paths, std::string_view top) {
  std::sort(paths.begin(), paths.end(), PathOrder{});
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::string& path : paths) path = platform::join_path(top, path);
  return paths;
}

}  // namespace

Expected<GitOutput> run_git_with_timeout(const GitCommand& command, std::string_view directory,
                                         std::chrono::milliseconds time_limit) {
  platform::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.working_directory = std::string(directory);
  spec.timeout = time_limit;
  if (!command.config.empty()) {
    spec.env_additions.emplace_back("GIT_CONFIG_COUNT", std::to_string(command.config.size()));
    for (size_t i = 0; i < command.config.size(); ++i) {
      spec.env_additions.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", i), command.config[i].first);
      spec.env_additions.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", i), command.config[i].second);
    }
  }
  Expected<platform::ProcessResult> run = platform::run_process(spec);
  if (!run) return std::move(run).error();
  if (run->timed_out) return Error::format("`git` exceeded {}", format_time_limit(time_limit));
  GitOutput output;
  output.status = run->exit_code ? static_cast<std::uint32_t>(*run->exit_code)
                                 : 128u + static_cast<std::uint32_t>(run->signal.value_or(0));
  output.stdout_bytes = std::move(run->stdout_bytes);
  output.stderr_bytes = std::move(run->stderr_bytes);
  return output;
}

Expected<std::string> run_git(std::span<const std::string_view> args, std::string_view directory) {
  Expected<GitOutput> output = run_git_with_timeout(hardened_command(args, directory), directory);
  if (!output) return std::move(output).error().context(std::string(kStartFailure));
  if (output->status != 0) {
    return Error::format("`git {}` failed: {}", fmt::join(args, " "),
                         trim_white_space(decode_utf8_lossy(output->stderr_bytes)));
  }
  return decode_utf8_lossy(output->stdout_bytes);
}

Expected<std::string> git_toplevel(std::string_view directory) {
  Expected<std::string> output = run_git(kTopDirectoryArgs, directory);
  if (!output) return std::move(output).error();
  return std::string(trim_white_space(*output));
}

std::optional<std::string> current_branch(std::string_view directory) {
  Expected<GitOutput> output = run_git_with_timeout(hardened_command(kCurrentBranchArgs, directory), directory);
  if (!output || output->status != 0) return std::nullopt;
  std::string text = decode_utf8_lossy(output->stdout_bytes);
  std::string_view branch = trim_white_space(text);
  if (branch.empty() || branch == "HEAD") return std::nullopt;
  return std::string(branch);
}

Expected<std::vector<std::string>> untracked_files(std::string_view directory) {
  Expected<std::string> output = run_git(kUntrackedArgs, directory);
  if (!output) return std::move(output).error();
  std::vector<std::string> paths;
  for_each_nul_separated(*output, [&](std::string_view piece) {
    if (auto path = next_untracked_path(piece)) paths.emplace_back(*path);
  });
  return paths;
}

Expected<DiffScope> diff_against_head(std::string_view directory) {
  Expected<std::string> top = git_toplevel(directory);
  if (!top) return std::move(top).error();
  Expected<std::string> diff = run_git(kChangedLinesArgs, *top);
  if (!diff) return std::move(diff).error();
  DiffScope scope = DiffScope::from_unified_diff(*diff, *top);
  Expected<std::vector<std::string>> untracked = untracked_files(*top);
  if (!untracked) return std::move(untracked).error();
  collect_untracked_sources(*untracked, *top, scope);
  return scope;
}

Expected<GitChanges> changed_files_for_tests(std::string_view directory, std::optional<std::string_view> base,
                                             bool staged) {
  // Checked before anything runs: a revision must never reach `git` as an option.
  if (!staged && base && !is_acceptable_revision(*base)) {
    return Error::format("invalid revision '{}': must be a git ref without options", *base);
  }
  Expected<std::string> top = git_toplevel(directory);
  if (!top) return std::move(top).error();

  std::vector<std::string> changed, deleted;
  auto collect_pair = [&](std::span<const std::string_view> changed_args,
                          std::span<const std::string_view> deleted_args) -> Status {
    if (Status done = collect_nul_separated_paths(changed_args, *top, changed); !done) return done;
    return collect_nul_separated_paths(deleted_args, *top, deleted);
  };

  if (staged) {
    if (Status done = collect_pair(kStagedChangedArgs, kStagedDeletedArgs); !done) return std::move(done).error();
  } else {
    if (base) {
      std::string range = fmt::format("{}...HEAD", *base);
      const std::array<std::string_view, 4> since_changed = {"diff", "--name-only", "-z", range};
      const std::array<std::string_view, 5> since_deleted = {"diff", "--name-only", "--diff-filter=D", "-z", range};
      if (Status done = collect_pair(since_changed, since_deleted); !done) return std::move(done).error();
    }
    if (Status done = collect_pair(kWorkingChangedArgs, kWorkingDeletedArgs); !done) return std::move(done).error();
    Expected<std::vector<std::string>> untracked = untracked_files(*top);
    if (!untracked) return std::move(untracked).error();
    std::move(untracked->begin(), untracked->end(), std::back_inserter(changed));
  }

  GitChanges changes;
  changes.changed = ordered_under_top(std::move(changed), *top);
  changes.deleted = ordered_under_top(std::move(deleted), *top);
  changes.top = std::move(*top);
  return changes;
}

}  // namespace ravlet
