/*
 * Declares ravlet's command tree as CommandSpec values and turns the parser's matches into the
 * typed Cli record. Cli::try_parse_from builds the tree with declare_cli, hands it and the words
 * to parse_command_line, and on a match read_cli walks the same tree level by level: the root's
 * own options first, then the reader for the named subcommand. The ids given in the declarations
 * are the keys the readers take values by, so renaming an id means changing it in both halves of
 * this file. Help, version and usage errors come back as a ParseExit, which Cli::parse prints
 * before ending the process with its status.
 */
#include "cli/command_line.h"

#include <cstdlib>

#include "cli/help_text.h"
#include "platform/console.h"
#include "platform/process_args.h"
#include "util/program_version.h"

namespace ravlet::cli {
namespace {

constexpr std::string_view kAbout =
    "Ravlet — the structural maintainability layer that complements your linter and type-checker";
constexpr std::string_view kLongAbout =
    "Ravlet — the structural maintainability layer for your codebase.\n"
    "\n"
    "Finds the cross-file problems linters and type-checkers can't see: duplication, dead code, import cycles, "
    "layering/boundary violations, and design smells. Opinionated guardrails that keep a codebase coherent and "
    "maintainable as it grows.\n"
    "\n"
    "Run it alongside your linter and type-checker (e.g. Ruff/ty for Python), not instead of them.";

constexpr std::string_view kPilkExamples =
    "Examples:\n"
    "  ravlet pilk . --diff --fail-on-new\n"
    "  ravlet pilk . --diff --fail-on-new warning\n"
    "  ravlet pilk . --diff --fail-on-new must_fix";

constexpr std::string_view kKestroveExamples =
    "Examples:\n"
    "  ravlet kestrove .\n"
    "  ravlet kestrove . --plan\n"
    "  ravlet kestrove . --base origin/main\n"
    "  ravlet kestrove . -- --maxfail=1";

constexpr std::string_view kInitConfigurationNote =
    "In a Git repository it also writes the configuration template, a commented ravlet.toml, or the same tables "
    "under [tool.ravlet] in pyproject.toml when chosen in a terminal";

constexpr std::string_view kScanPathHelp = "Root directory of the target project (default: current directory)";
constexpr std::string_view kRepositoryPathHelp = "Repository root (default: current directory)";

ArgSpec flag(std::string_view id, std::string_view long_name, std::string_view help) {
  return ArgSpec{.id = id, .shape = ArgShape::flag, .long_name = long_name, .help = help};
}

ArgSpec option(std::string_view id, std::string_view long_name, std::string_view value_name, ValueKind kind,
               std::string_view help) {
  return ArgSpec{.id = id,
                 .shape = ArgShape::option,
                 .long_name = long_name,
                 .value_name = value_name,
                 .value_kind = kind,
                 .help = help};
}

// Every positional made here has the id "path", which is the key each reader asks for with
// text("path").
ArgSpec path_positional(std::string_view help) {
  return ArgSpec{
      .id = "path", .shape = ArgShape::positional, .value_name = "PATH", .value_kind = ValueKind::path, .help = help};
}

// ---- declarations ----------------------------------------------------------------------

void declare_scan_options(std::vector<ArgSpec>& args) {
  // Shared by the root, pilk and pilk sniff, so all three accept the same scan options and
  // read_scan_options can read them from any of those levels.
  args.push_back(option("threshold", "threshold", "THRESHOLD", ValueKind::count,
                        "Minimum structural-token run length for the duplication detector"));
  args.push_back(flag("summary", "summary", "Emit aggregated per-rule JSON for configuration tuning"));
  args.push_back(flag("json", "json", "Emit machine-readable JSON instead of a human-readable report"));
  args.push_back(
      option("max", "max", "MAX", ValueKind::count, "Cap each pillar to its top-N ranked findings (0 = unlimited)"));
  args.push_back(flag("all", "all", "Print every finding instead of the default top offenders"));
  args.push_back(flag("duplicates", "duplicates", "Report only duplicate-code findings"));
  args.push_back(flag("dead_code", "dead-code", "Report only dead-code findings"));
  args.push_back(flag("cycles", "cycles", "Report only circular-import findings"));
  args.push_back(flag("boundaries", "boundaries", "Report only boundary violations"));
  args.push_back(flag("smells", "smells", "Report only design-smell findings"));
  // Also accepted as --filter, which help does not list; being repeatable, every occurrence is
  // collected by reader.texts into output_glob.
  ArgSpec output_glob = option("output_glob", "output-glob", "GLOB", ValueKind::text,
                               "Keep only output findings whose source file matches GLOB. Repeatable");
  output_glob.hidden_long_aliases = {"filter"};
  output_glob.repeatable = true;
  args.push_back(std::move(output_glob));
  args.push_back(flag("diff", "diff", "Keep only findings touching the working-tree diff vs HEAD (uses git)"));
  ArgSpec diff_from = option("diff_from", "diff-from", "FILE", ValueKind::text,
                             "Keep only findings touching a unified diff read from FILE (\"-\" = stdin)");
  // --diff-from and --diff cannot be given together; the parser checks the conflict from either
  // side, so declaring it on one of them is enough.
  diff_from.conflicts_with = {"diff"};
  args.push_back(std::move(diff_from));
  // Alone, --fail-on-new takes must_fix, and "must-fix" is a hidden alias of it. The value is read
  // back as the choice's index (must_fix 0, warning 1, advisory 2, info 3), which
  // read_scan_options casts straight to ActionLevel, so the order of this list decides which level
  // each name becomes.
  args.push_back(ArgSpec{
      .id = "fail_on_new",
      .shape = ArgShape::optional_value,
      .long_name = "fail-on-new",
      .value_name = "LEVEL",
      .value_kind = ValueKind::choice,
      .choices = {{"must_fix", {"must-fix"}}, {"warning", {}}, {"advisory", {}}, {"info", {}}},
      .missing_value = "must_fix",
      .help = "Exit non-zero if diff-scoped findings meet or exceed the given action level. Defaults to `must_fix` "
              "when the flag is present without a value",
  });
  args.push_back(flag("explain", "explain", "Append a plain-English legend defining each finding category shown"));
}

// pilk sets args_exclude_subcommands, so sniff and explain are recognised only before any of
// pilk's own arguments; sniff repeats pilk's path and scan options so they can also follow it.
CommandSpec declare_pilk() {
  CommandSpec sniff{.name = "sniff", .about = "Explicit alias for `ravlet pilk [PATH]`"};
  sniff.args.push_back(path_positional(kScanPathHelp));
  declare_scan_options(sniff.args);

  CommandSpec explain{.name = "explain", .about = "Explain a finding category in plain English"};
  explain.args.push_back(ArgSpec{.id = "term",
                                 .shape = ArgShape::positional,
                                 .value_name = "TERM",
                                 .value_kind = ValueKind::text,
                                 .help = "Pillar key or smell kind. Omit to list all"});

  CommandSpec pilk{.name = "pilk",
                   .about = "Code smell and structure checks. Defaults to scanning the given path",
                   .after_help = kPilkExamples,
                   .args_exclude_subcommands = true};
  pilk.subcommands.push_back(std::move(sniff));
  pilk.subcommands.push_back(std::move(explain));
  pilk.args.push_back(path_positional(kScanPathHelp));
  declare_scan_options(pilk.args);
  return pilk;
}

// --changed-file conflicts with --base and --staged, and --base with --staged, so at most one of
// the three sources of changed paths can be chosen on one command line.
void declare_kestrove_args(CommandSpec& kestrove) {
  auto& args = kestrove.args;
  args.push_back(path_positional(kRepositoryPathHelp));
  ArgSpec base = option("base", "base", "BASE", ValueKind::text,
                        "Compare committed changes with the merge-base of this Git revision");
  base.conflicts_with = {"staged"};
  args.push_back(std::move(base));
  args.push_back(flag("staged", "staged", "Consider staged changes only"));
  ArgSpec changed = option("changed_files", "changed-file", "PATH", ValueKind::path,
                           "Analyze this changed path instead of consulting Git. Repeatable");
  changed.repeatable = true;
  changed.conflicts_with = {"base", "staged"};
  args.push_back(std::move(changed));
  args.push_back(flag("plan", "plan", "Print the test plan without executing it"));
  args.push_back(flag("json", "json", "Emit the plan as machine-readable JSON; implies --plan"));
  args.push_back(flag("full", "full", "Select every discovered test while retaining runner discovery"));
  args.push_back(
      flag("strict_dynamic", "strict-dynamic", "Run the full suite if any computed dynamic import remains unresolved"));
  // With a default of auto the value is always present, which read_kestrove_args relies on; its
  // index (auto 0, pytest 1, vitest 2, jest 3) is cast to RunnerChoice, so the order here matters.
  args.push_back(ArgSpec{.id = "runner",
                         .shape = ArgShape::option,
                         .long_name = "runner",
                         .value_name = "RUNNER",
                         .value_kind = ValueKind::choice,
                         .choices = {{"auto", {}}, {"pytest", {}}, {"vitest", {}}, {"jest", {}}},
                         .default_value = "auto",
                         .help = "Force one runner instead of auto-detecting it"});
  // Takes only the words after "--": `ravlet kestrove . -- --maxfail=1` gives runner_args
  // {"--maxfail=1"}, and --maxfail is never checked against kestrove's own options.
  args.push_back(ArgSpec{.id = "runner_args",
                         .shape = ArgShape::trailing,
                         .value_name = "RUNNER_ARGS",
                         .value_kind = ValueKind::text,
                         .help = "Arguments passed unchanged to the selected test runner(s)"});
}

CommandSpec declare_init() {
  CommandSpec init{.name = "init",
                   .about = "Set up a repository, or offer a global agent install outside Git",
                   .after_help = kInitConfigurationNote};
  init.args.push_back(path_positional(kRepositoryPathHelp));
  init.args.push_back(option("agent", "agent", "AGENT", ValueKind::text,
                             "Coding agent: claude-code | cursor | cline | codex | opencode | pi | other"));
  init.args.push_back(flag("gate", "gate", "Install the Claude Code Stop-gate hook"));
  init.args.push_back(flag("no_metrics", "no-metrics", "Disable local-only usage metrics"));
  ArgSpec yes = flag("yes", "yes", "Accept defaults for any question not answered by a flag");
  // The only short name declared in this tree; -h and -V come from the help screens rather than
  // from an ArgSpec.
  yes.short_name = 'y';
  init.args.push_back(std::move(yes));
  return init;
}

void declare_mcp_args(CommandSpec& mcp) {
  // Without serve, `ravlet mcp` prints its help to standard error as a usage error instead of
  // doing nothing.
  mcp.subcommand_required = true;
  mcp.subcommands.push_back(
      CommandSpec{.name = "serve", .about = "Run the MCP (Model Context Protocol) server over stdio"});
}

void declare_tolvin_args(CommandSpec& tolvin) {
  tolvin.subcommand_required = true;
  CommandSpec report{.name = "report", .about = "Display local-only metrics showing what Ravlet helped fix"};
  report.args.push_back(path_positional(kRepositoryPathHelp));
  report.args.push_back(flag("json", "json", "Emit the raw machine-readable metrics payload"));
  tolvin.subcommands.push_back(std::move(report));
}

// The order of the push_back calls is the order the Commands section of the root help lists them
// in.
void declare_commands(CommandSpec& root) {
  root.subcommands.push_back(declare_pilk());

  CommandSpec kestrove{.name = "kestrove",
                       .about = "Run only tests affected by current changes, using the existing test runner",
                       .after_help = kKestroveExamples};
  declare_kestrove_args(kestrove);
  root.subcommands.push_back(std::move(kestrove));

  root.subcommands.push_back(declare_init());

  CommandSpec mcp{.name = "mcp", .about = "MCP server commands"};
  declare_mcp_args(mcp);
  root.subcommands.push_back(std::move(mcp));

  CommandSpec tolvin{.name = "tolvin", .about = "Local metrics and value reports"};
  declare_tolvin_args(tolvin);
  root.subcommands.push_back(std::move(tolvin));
}

// ---- reading ---------------------------------------------------------------------------

// Takes values out of one level of matches; the first failure is kept and later reads give
// empty values, so a record reads in one pass and is checked once at the end.
class Reader {
 public:
  // Holds a reference, so the Matches must outlive the Reader.
  explicit Reader(Matches& matches) : matches_(matches) {}

  // A failed take records its error and reads as false, letting the record be filled in one pass.
  bool flag(std::string_view id) { return keep(matches_.take_flag(id)).value_or(false); }

  // Both an absent value and a failed take give nullopt; only error() tells them apart.
  std::optional<ArgValue> value(std::string_view id) { return keep(matches_.take_value(id)).value_or(std::nullopt); }

  std::optional<std::string> text(std::string_view id) {
    std::optional<ArgValue> taken = value(id);
    if (!taken) return std::nullopt;
    return std::move(taken->text);
  }

  std::optional<std::uint64_t> number(std::string_view id) {
    std::optional<ArgValue> taken = value(id);
    if (!taken) return std::nullopt;
    return taken->number;
  }

  // Each value's text is moved out; a failed take records the error and gives an empty list.
  std::vector<std::string> texts(std::string_view id) {
    std::vector<std::string> result;
    for (ArgValue& taken : keep(matches_.take_values(id)).value_or(std::vector<ArgValue>{})) {
      result.push_back(std::move(taken.text));
    }
    return result;
  }

  // Only the first error is kept and later ones are dropped, so the message names the earliest
  // field that failed in reading order.
  void fail(Error error) {
    if (!error_) error_ = std::move(error);
  }
  std::optional<Error>& error() { return error_; }

  // The record, or the first failure met while reading it.
  template <typename Record>
  Expected<Record> finish(Record record) {
    if (error_) return std::move(*error_);
    return record;
  }

 private:
  // Unwraps an outcome into an optional, diverting any error into error_; the public readers then
  // fall back to a neutral default with value_or.
  template <typename T>
  std::optional<T> keep(Expected<T> outcome) {
    if (outcome) return std::move(*outcome);
    fail(std::move(outcome).error());
    return std::nullopt;
  }

  Matches& matches_;
  std::optional<Error> error_;
};

// Errors stay inside the reader for the caller to check; the returned ScanOptions is meaningful
// only when the reader holds none.
ScanOptions read_scan_options(Reader& reader) {
  ScanOptions scan;
  scan.threshold = reader.number("threshold");
  scan.summary = reader.flag("summary");
  scan.json = reader.flag("json");
  scan.max = reader.number("max");
  scan.all = reader.flag("all");
  scan.duplicates = reader.flag("duplicates");
  scan.dead_code = reader.flag("dead_code");
  scan.cycles = reader.flag("cycles");
  scan.boundaries = reader.flag("boundaries");
  scan.smells = reader.flag("smells");
  scan.output_glob = reader.texts("output_glob");
  scan.diff = reader.flag("diff");
  scan.diff_from = reader.text("diff_from");
  // Absent, fail_on_new stays at the ScanOptions default; present, with or without a value, its
  // choice index is cast to ActionLevel.
  if (std::optional<std::uint64_t> level = reader.number("fail_on_new")) {
    scan.fail_on_new = static_cast<ActionLevel>(*level);
  }
  scan.explain = reader.flag("explain");
  return scan;
}

// A subcommand is read from its own level and checked before pilk's level is read, so a failure
// inside sniff or explain is returned without touching pilk's options. When it succeeds, pilk's
// own path and scan are still read, so PilkArgs carries both levels side by side.
Expected<PilkArgs> read_pilk_args(Matches& matches) {
  PilkArgs pilk;
  if (const std::optional<std::string>& name = matches.subcommand_name()) {
    Reader sub(matches.subcommand());
    if (*name == "sniff") {
      Sniff sniff;
      sniff.path = sub.text("path");
      sniff.scan = read_scan_options(sub);
      pilk.command = std::move(sniff);
    } else if (*name == "explain") {
      pilk.command = Explain{sub.text("term")};
    } else {
      // Reached only if this reader and declare_pilk disagree on the subcommand names, since the
      // parser accepts only declared ones.
      return Error::format("unknown pilk subcommand `{}`", *name);
    }
    if (sub.error()) return std::move(*sub.error());
  }
  Reader reader(matches);
  pilk.path = reader.text("path");
  pilk.scan = read_scan_options(reader);
  return reader.finish(std::move(pilk));
}

Expected<KestroveArgs> read_kestrove_args(Matches& matches) {
  Reader reader(matches);
  KestroveArgs args;
  args.path = reader.text("path");
  args.base = reader.text("base");
  args.staged = reader.flag("staged");
  args.changed_files = reader.texts("changed_files");
  args.plan = reader.flag("plan");
  args.json = reader.flag("json");
  args.full = reader.flag("full");
  args.strict_dynamic = reader.flag("strict_dynamic");
  std::optional<std::uint64_t> runner = reader.number("runner");
  // runner always has a value on an accepted line because of its default, so a missing one means
  // declaration and reader disagree; the placeholder 0 never escapes, because finish returns the
  // recorded error.
  if (!runner) reader.fail(Error("argument `runner` has no value"));
  args.runner = static_cast<RunnerChoice>(runner.value_or(0));
  args.runner_args = reader.texts("runner_args");
  return reader.finish(std::move(args));
}

Expected<Init> read_init(Matches& matches) {
  Reader reader(matches);
  Init init;
  init.path = reader.text("path");
  init.agent = reader.text("agent");
  init.gate = reader.flag("gate");
  init.no_metrics = reader.flag("no_metrics");
  init.yes = reader.flag("yes");
  return reader.finish(std::move(init));
}

Expected<McpArgs> read_mcp_args(Matches& matches) {
  // Comparing the optional name with "serve" is false when no subcommand matched, so the missing
  // and the unknown case share this error.
  if (matches.subcommand_name() != "serve") return Error("`mcp` needs its `serve` subcommand");
  return McpArgs{Serve{}};
}

Expected<TolvinArgs> read_tolvin_args(Matches& matches) {
  if (matches.subcommand_name() != "report") return Error("`tolvin` needs its `report` subcommand");
  Reader reader(matches.subcommand());
  Report report;
  report.path = reader.text("path");
  report.json = reader.flag("json");
  return reader.finish(TolvinArgs{std::move(report)});
}

// Lifts any command record into the Commands variant, passing its error through unchanged.
template <typename Record>
Expected<Commands> as_commands(Expected<Record> record) {
  if (!record) return std::move(record).error();
  return Commands(std::move(*record));
}

// The names here must match those pushed in declare_commands; a name with no reader becomes an
// error rather than an empty command.
Expected<Commands> read_commands(const std::string& name, Matches& matches) {
  if (name == "pilk") return as_commands(read_pilk_args(matches));
  if (name == "kestrove") return as_commands(read_kestrove_args(matches));
  if (name == "init") return as_commands(read_init(matches));
  if (name == "mcp") return as_commands(read_mcp_args(matches));
  if (name == "tolvin") return as_commands(read_tolvin_args(matches));
  return Error::format("unknown subcommand `{}`", name);
}

// Root options are read first and any error returns before the subcommand is looked at; the root
// path and scan are kept even when a subcommand is present.
Expected<Cli> read_cli(Matches& matches) {
  Reader reader(matches);
  Cli cli;
  cli.path = reader.text("path");
  cli.scan = read_scan_options(reader);
  if (reader.error()) return std::move(*reader.error());
  if (const std::optional<std::string>& name = matches.subcommand_name()) {
    Expected<Commands> command = read_commands(*name, matches.subcommand());
    if (!command) return std::move(command).error();
    cli.command = std::move(*command);
  }
  return cli;
}

}  // namespace

CommandSpec declare_cli() {
  CommandSpec root{.name = "ravlet", .version = kProgramVersion, .about = kAbout, .long_about = kLongAbout};
  root.args.push_back(path_positional("Root directory of the target project when no subcommand is supplied"));
  declare_scan_options(root.args);
  declare_commands(root);
  return root;
}

std::variant<Cli, ParseExit> Cli::try_parse_from(const std::vector<std::string>& args) {
  const CommandSpec root = declare_cli();
  // Help, version and usage errors all come back as a ParseExit and are returned unchanged, before
  // any reading.
  std::variant<Matches, ParseExit> parsed = parse_command_line(root, args);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) return std::move(*exit);
  Expected<Cli> cli = read_cli(std::get<Matches>(parsed));
  if (cli) return std::move(*cli);
  // Unreachable from an accepted command line; reported against a freshly declared tree, which
  // knows only its declared name, not the one the program was invoked under.
  const CommandSpec fresh = declare_cli();
  return usage_error_exit(fresh, fresh.name, cli.error().message());
}

Cli Cli::parse() {
  // The ParseExit decides the stream and the status; std::exit below ends the process, so this
  // function never returns without a Cli.
  std::variant<Cli, ParseExit> outcome = try_parse_from(platform::process_arguments());
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(outcome);
  if (exit.to_stderr) {
    platform::write_stderr(exit.text);
  } else {
    (void)platform::write_stdout(exit.text);  // a closed pipe changes nothing about the exit
  }
  std::exit(exit.status);
}

}  // namespace ravlet::cli
