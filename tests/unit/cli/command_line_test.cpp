/*
 * Tests Cli::try_parse_from, which turns an argument list into either a Cli record or a ParseExit
 * with text, a status and a stream choice. Accepted word lists must give exactly the expected
 * record. Rejected ones must give status 2 on standard error, with a fixed first line and a usage
 * trailer. Help and version requests give status 0 on standard output. Other tests check that the
 * program name comes from argv[0] and that long help lists its texts in order. The parameterised
 * suites share helpers that prepend the program name and build expected records from defaults.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravlet::cli {
namespace {

// Puts "ravlet" in front as argv[0], so each case lists only the arguments and the usage lines
// name that program.
std::variant<Cli, ParseExit> parse_words(std::vector<std::string> words) {
  words.insert(words.begin(), "ravlet");
  return Cli::try_parse_from(words);
}

// Starts from a default ScanOptions and applies one captureless lambda, so each expected record
// states only the fields it changes.
ScanOptions scan_with(void (*change)(ScanOptions&)) {
  ScanOptions scan;
  change(scan);
  return scan;
}

// Both wrap their arguments in the Commands variant, so an expected record names only the
// subcommand's fields.
Cli pilk(PilkArgs args) { return Cli{.command = Commands(std::move(args))}; }
Cli kestrove(KestroveArgs args) { return Cli{.command = Commands(std::move(args))}; }

// A word with a byte that is not valid UTF-8. Positions that take a path accept it, while options
// that take text reject it.
const std::string kNotUtf8 = "caf\xe9";

// Rebuilds the command line as typed, for test parameter output.
std::string shown_words(const std::vector<std::string>& words) {
  std::string text = "ravlet";
  for (const std::string& word : words) text += " " + word;
  return text;
}

struct Accepted {
  std::vector<std::string> words;
  Cli expected;
};

// Without this overload, failing parameters would be printed as raw bytes instead of a readable
// command line.
void PrintTo(const Accepted& accepted, std::ostream* out) { *out << shown_words(accepted.words); }

class AcceptedCommandLine : public testing::TestWithParam<Accepted> {};

// A rejection fails with the status and the parser's text; otherwise the whole record must compare
// equal to the expected one.
TEST_P(AcceptedCommandLine, ReadsIntoRecords) {
  std::variant<Cli, ParseExit> outcome = parse_words(GetParam().words);
  if (auto* exit = std::get_if<ParseExit>(&outcome))
    FAIL() << "rejected with status " << exit->status << ":\n" << exit->text;
  EXPECT_EQ(std::get<Cli>(outcome), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ScanFlags, AcceptedCommandLine,
    testing::Values(Accepted{{}, Cli{}},
                    Accepted{{"pilk", ".", "--diff", "--fail-on-new"},
                             pilk({.path = ".", .scan = scan_with([](ScanOptions& s) {
                                                  // A bare --fail-on-new with nothing after it
                                                  // defaults to must_fix.
                                                  s.diff = true;
                                                  s.fail_on_new = ActionLevel::must_fix;
                                                })})},
                    Accepted{{"pilk", ".", "--diff", "--fail-on-new", "warning"},
                             pilk({.path = ".", .scan = scan_with([](ScanOptions& s) {
                                                  s.diff = true;
                                                  // The word after --fail-on-new is read as its level
                                                  // when it names one.
                                                  s.fail_on_new = ActionLevel::warning;
                                                })})},
                    Accepted{{"--fail-on-new", "must-fix"},
                             Cli{.scan = scan_with([](ScanOptions& s) { s.fail_on_new = ActionLevel::must_fix; })}},
                    Accepted{{"--fail-on-new=info"},
                             Cli{.scan = scan_with([](ScanOptions& s) { s.fail_on_new = ActionLevel::info; })}},
                    // A following option is not taken as the level.
                    Accepted{{"--fail-on-new", "--json"}, Cli{.scan = scan_with([](ScanOptions& s) {
                                                                // --json follows, so it is taken as its own flag and
                                                                // the level still defaults to must_fix.
                                                                s.fail_on_new = ActionLevel::must_fix;
                                                                s.json = true;
                                                              })}},
                    Accepted{{"--output-glob", "src/*", "--filter", "tests/*", "--output-glob=a,b"},
                             Cli{.scan = scan_with([](ScanOptions& s) {
                                   // --filter feeds the same list as --output-glob, values keep
                                   // their order, and a comma stays inside its value.
                                   s.output_glob = {"src/*", "tests/*", "a,b"};
                                 })}},
                    Accepted{{"--diff-from", "-"}, Cli{.scan = scan_with([](ScanOptions& s) { s.diff_from = "-"; })}},
                    Accepted{{"--max", "0", "--threshold", "+7"}, Cli{.scan = scan_with([](ScanOptions& s) {
                                                                        // Zero is accepted for --max, and a single leading
                                                                        // plus is accepted, so "+7" reads as 7.
                                                                        s.max = 0;
                                                                        s.threshold = 7;
                                                                      })}},
                    Accepted{{"--max=18446744073709551615"},
                             Cli{.scan = scan_with([](ScanOptions& s) { s.max = 18446744073709551615ULL; })}},
                    Accepted{{"--summary", "--json", "--all", "--max", "3", "--duplicates", "--dead-code", "--cycles",
                              "--boundaries", "--smells", "--explain", "src"},
                             Cli{.path = "src", .scan = scan_with([](ScanOptions& s) {
                                                  // Flags and a trailing PATH can be freely combined
                                                  // at the top level.
                                                  s.summary = s.json = s.all = true;
                                                  s.max = 3;
                                                  s.duplicates = s.dead_code = s.cycles = s.boundaries = s.smells =
                                                      s.explain = true;
                                                })}},
                    Accepted{{kNotUtf8}, Cli{.path = kNotUtf8}}));

// Under pilk, a subcommand name counts only as the first word; "--" makes even that word a PATH.
// At the top level, a subcommand name anywhere starts the subcommand, and the flags before it stay
// in the top-level record.
INSTANTIATE_TEST_SUITE_P(
    SubcommandPlacement, AcceptedCommandLine,
    testing::Values(Accepted{{"pilk"}, pilk({})}, Accepted{{"pilk", "sniff"}, pilk({.command = PilkCommand(Sniff{})})},
                    Accepted{{"pilk", "sniff", "--json", "src"},
                             pilk({.command = PilkCommand(Sniff{
                                       .path = "src", .scan = scan_with([](ScanOptions& s) { s.json = true; })})})},
                    // Under pilk a subcommand name counts only as the first word.
                    Accepted{{"pilk", "--json", "sniff"},
                             pilk({.path = "sniff", .scan = scan_with([](ScanOptions& s) { s.json = true; })})},
                    Accepted{{"pilk", "--", "explain"}, pilk({.path = "explain"})},
                    // At the top level a subcommand name counts anywhere, and the top-level flags stay behind.
                    Accepted{{"--json", "pilk", "."},
                             Cli{.scan = scan_with([](ScanOptions& s) { s.json = true; }),
                                 .command = Commands(PilkArgs{.path = "."})}},
                    Accepted{{".", "pilk"}, Cli{.path = ".", .command = Commands(PilkArgs{})}},
                    Accepted{{"--", "pilk"}, Cli{.path = "pilk"}},
                    Accepted{{"pilk", "explain"}, pilk({.command = PilkCommand(Explain{})})},
                    Accepted{{"pilk", "explain", "dead_code"}, pilk({.command = PilkCommand(Explain{"dead_code"})})},
                    Accepted{{"pilk", "explain", "help"}, pilk({.command = PilkCommand(Explain{"help"})})}));

// Each --changed-file takes exactly one value, so a second bare word becomes PATH. After "--",
// every word, including later "--" and option-like words, goes to runner_args. init accepts an
// unknown agent name here without complaint.
INSTANTIATE_TEST_SUITE_P(
    OtherCommands, AcceptedCommandLine,
    testing::Values(
        Accepted{{"kestrove"}, kestrove({})},
        Accepted{{"kestrove", "--changed-file", "a.py", "--changed-file", "b.py"},
                 kestrove({.changed_files = {"a.py", "b.py"}})},
        Accepted{{"kestrove", "--changed-file", "a.py", "b.py"}, kestrove({.path = "b.py", .changed_files = {"a.py"}})},
        Accepted{{"kestrove", "--json"}, kestrove({.json = true})},
        Accepted{{"kestrove", "--json", "--plan"}, kestrove({.plan = true, .json = true})},
        Accepted{{"kestrove", ".", "--base", "origin/main", "--full", "--strict-dynamic", "--runner", "vitest"},
                 kestrove({.path = ".",
                           .base = "origin/main",
                           .full = true,
                           .strict_dynamic = true,
                           .runner = RunnerChoice::vitest})},
        Accepted{{"kestrove", "--staged", "--runner=jest"}, kestrove({.staged = true, .runner = RunnerChoice::jest})},
        // After "--" every word is a runner argument, never PATH, options included.
        Accepted{{"kestrove", "--", "--maxfail=1", "--plan"}, kestrove({.runner_args = {"--maxfail=1", "--plan"}})},
        Accepted{{"kestrove", ".", "--", "x", "--", "-"}, kestrove({.path = ".", .runner_args = {"x", "--", "-"}})},
        Accepted{{"kestrove", "--"}, kestrove({})},
        Accepted{{"kestrove", kNotUtf8, "--changed-file", kNotUtf8},
                 kestrove({.path = kNotUtf8, .changed_files = {kNotUtf8}})},
        Accepted{{"init", "-y", "--agent", "cursor", "--gate"},
                 Cli{.command = Commands(Init{.agent = "cursor", .gate = true, .yes = true})}},
        Accepted{
            {"init", "repo", "--agent", "no-such-agent", "--no-metrics", "--yes"},
            Cli{.command = Commands(Init{.path = "repo", .agent = "no-such-agent", .no_metrics = true, .yes = true})}},
        Accepted{{"init", kNotUtf8}, Cli{.command = Commands(Init{.path = kNotUtf8})}},
        Accepted{{"mcp", "serve"}, Cli{.command = Commands(McpArgs{})}},
        Accepted{{"tolvin", "report", "--json", "."},
                 Cli{.command = Commands(TolvinArgs{Report{.path = ".", .json = true}})}},
        Accepted{{"tolvin", "report", kNotUtf8}, Cli{.command = Commands(TolvinArgs{Report{.path = kNotUtf8}})}}));

// Holds the words of a rejected command line and its expected error message.
struct Rejected {
  std::vector<std::string> words;
  // The error text begins with "error: ", which the test adds in front of this message.
  std::string message;  // the first line of the usage error
};

void PrintTo(const Rejected& rejected, std::ostream* out) { *out << shown_words(rejected.words); }

class RejectedCommandLine : public testing::TestWithParam<Rejected> {};

// Every usage error goes to standard error with status 2.
TEST_P(RejectedCommandLine, IsUsageErrorOnStandardError) {
  std::variant<Cli, ParseExit> outcome = parse_words(GetParam().words);
  ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << "accepted";
  const ParseExit& exit = std::get<ParseExit>(outcome);
  EXPECT_EQ(exit.status, 2);
  EXPECT_TRUE(exit.to_stderr);
  // Compares what comes before the usage block; if there is no "\n\nUsage: ", find returns npos
  // and the whole text is compared.
  EXPECT_EQ(exit.text.substr(0, exit.text.find("\n\nUsage: ")), "error: " + GetParam().message);
  // The error text must end with the help hint that every usage error ends with.
  EXPECT_TRUE(exit.text.ends_with("\n\nFor more information, try '--help'.\n")) << exit.text;
}

// Options that take a fixed set of values add this list on a new line after the invalid value.
const std::string kLevels = "\n  [possible values: must_fix, warning, advisory, info]";
const std::string kRunners = "\n  [possible values: auto, pytest, vitest, jest]";

// Levels and runners are matched by exact spelling. "--max -1" counts as a missing value because
// "-1" looks like an option, while "--max=-1" reaches the digit check. A count over
// 18446744073709551615 is too large. Options that take text must get valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Values, RejectedCommandLine,
    testing::Values(
        Rejected{{"pilk", ".", "--diff", "--fail-on-new=Must_Fix"},
                 "invalid value 'Must_Fix' for '--fail-on-new [<LEVEL>]'" + kLevels},
        // The word after --fail-on-new is its level, whatever else it could have been.
        Rejected{{"pilk", "--fail-on-new", "."}, "invalid value '.' for '--fail-on-new [<LEVEL>]'" + kLevels},
        Rejected{{"--fail-on-new", "pilk"}, "invalid value 'pilk' for '--fail-on-new [<LEVEL>]'" + kLevels},
        Rejected{{"--fail-on-new", "-"}, "invalid value '-' for '--fail-on-new [<LEVEL>]'" + kLevels},
        Rejected{{"--max", "-1"}, "a value is required for '--max <MAX>' but none was supplied"},
        Rejected{{"--max=-1"}, "invalid value '-1' for '--max <MAX>': expected decimal digits"},
        Rejected{{"--max", "1.5"}, "invalid value '1.5' for '--max <MAX>': expected decimal digits"},
        Rejected{{"--max", " 1"}, "invalid value ' 1' for '--max <MAX>': expected decimal digits"},
        Rejected{{"--max", "+"}, "invalid value '+' for '--max <MAX>': expected decimal digits"},
        Rejected{{"--max", "++1"}, "invalid value '++1' for '--max <MAX>': expected decimal digits"},
        Rejected{{"--max="}, "invalid value '' for '--max <MAX>': expected decimal digits"},
        Rejected{
            {"--threshold", "123456789012345678901"},
            "invalid value '123456789012345678901' for '--threshold <THRESHOLD>': number too large for a 64-bit count"},
        Rejected{{"--max", "18446744073709551616"},
                 "invalid value '18446744073709551616' for '--max <MAX>': number too large for a 64-bit count"},
        Rejected{{"--max"}, "a value is required for '--max <MAX>' but none was supplied"},
        Rejected{{"kestrove", "--runner", "Vitest"}, "invalid value 'Vitest' for '--runner <RUNNER>'" + kRunners},
        Rejected{{"kestrove", "--runner", "mocha"}, "invalid value 'mocha' for '--runner <RUNNER>'" + kRunners},
        Rejected{{"--output-glob", kNotUtf8},
                 "invalid value 'caf\xEF\xBF\xBD' for '--output-glob <GLOB>': not valid UTF-8"},
        Rejected{{"--diff-from", kNotUtf8},
                 "invalid value 'caf\xEF\xBF\xBD' for '--diff-from <FILE>': not valid UTF-8"},
        Rejected{{"kestrove", "--base", kNotUtf8},
                 "invalid value 'caf\xEF\xBF\xBD' for '--base <BASE>': not valid UTF-8"},
        Rejected{{"kestrove", "--", kNotUtf8},
                 "invalid value 'caf\xEF\xBF\xBD' for '[RUNNER_ARGS]...': not valid UTF-8"},
        Rejected{{"init", "--agent", kNotUtf8},
                 "invalid value 'caf\xEF\xBF\xBD' for '--agent <AGENT>': not valid UTF-8"},
        Rejected{{"pilk", "explain", kNotUtf8}, "invalid value 'caf\xEF\xBF\xBD' for '[TERM]': not valid UTF-8"}));

// Repeating a flag is an error even with equal values, and "-y" with "--yes" counts as a repeat.
// In each conflict the message names the second option as the one that cannot be used with the
// first. --json takes no "=value".
INSTANTIATE_TEST_SUITE_P(
    RepetitionsAndConflicts, RejectedCommandLine,
    testing::Values(Rejected{{"--json", "--json"}, "the argument '--json' cannot be used multiple times"},
                    Rejected{{"--max", "1", "--max=2"}, "the argument '--max <MAX>' cannot be used multiple times"},
                    Rejected{{"--fail-on-new", "--fail-on-new"},
                             "the argument '--fail-on-new [<LEVEL>]' cannot be used multiple times"},
                    Rejected{{"kestrove", "--runner", "jest", "--runner", "jest"},
                             "the argument '--runner <RUNNER>' cannot be used multiple times"},
                    Rejected{{"init", "-y", "--yes"}, "the argument '--yes' cannot be used multiple times"},
                    Rejected{{"--json=true"}, "unexpected value 'true' for '--json' found; no more were expected"},
                    Rejected{{"--diff", "--diff-from", "changes.patch"},
                             "the argument '--diff-from <FILE>' cannot be used with '--diff'"},
                    Rejected{{"pilk", "--diff-from", "changes.patch", "--diff"},
                             "the argument '--diff' cannot be used with '--diff-from <FILE>'"},
                    Rejected{{"kestrove", "--base", "x", "--staged"},
                             "the argument '--staged' cannot be used with '--base <BASE>'"},
                    Rejected{{"kestrove", "--staged", "--base", "x"},
                             "the argument '--base <BASE>' cannot be used with '--staged'"},
                    Rejected{{"kestrove", "--changed-file", "a", "--staged"},
                             "the argument '--staged' cannot be used with '--changed-file <PATH>'"},
                    Rejected{{"kestrove", "--staged", "--changed-file", "a"},
                             "the argument '--changed-file <PATH>' cannot be used with '--staged'"},
                    Rejected{{"kestrove", "--base", "x", "--changed-file", "a"},
                             "the argument '--changed-file <PATH>' cannot be used with '--base <BASE>'"},
                    Rejected{{"kestrove", "--changed-file", "a", "--base", "x"},
                             "the argument '--base <BASE>' cannot be used with '--changed-file <PATH>'"}));

// Unknown options are rejected, including shortened forms such as "--filte", and so is a second
// positional word. An unknown word where a subcommand is required reads as an unrecognized
// subcommand.
INSTANTIATE_TEST_SUITE_P(
    Words, RejectedCommandLine,
    testing::Values(Rejected{{"--x"}, "unexpected argument '--x' found"},
                    Rejected{{"--filte", "a"}, "unexpected argument '--filte' found"},
                    Rejected{{"-q"}, "unexpected argument '-q' found"},
                    Rejected{{"-\xC3\xA9"}, "unexpected argument '-\xC3\xA9' found"},
                    Rejected{{"a", "b"}, "unexpected argument 'b' found"},
                    Rejected{{"pilk", ".", "sniff"}, "unexpected argument 'sniff' found"},
                    Rejected{{"pilk", "sniff", ".", "explain"}, "unexpected argument 'explain' found"},
                    Rejected{{"kestrove", "a", "b"}, "unexpected argument 'b' found"},
                    Rejected{{"mcp", "serve", "now"}, "unexpected argument 'now' found"},
                    Rejected{{"mcp", "start"}, "unrecognized subcommand 'start'"},
                    Rejected{{"tolvin", "--json"}, "unexpected argument '--json' found"},
                    Rejected{{"help", "nothing"}, "unrecognized subcommand 'nothing'"},
                    // Version exists on the top level only.
                    Rejected{{"pilk", "--version"}, "unexpected argument '--version' found"},
                    Rejected{{"pilk", "-V"}, "unexpected argument '-V' found"},
                    Rejected{{"kestrove", "--version"}, "unexpected argument '--version' found"},
                    Rejected{{"init", "--version"}, "unexpected argument '--version' found"},
                    Rejected{{"mcp", "serve", "--version"}, "unexpected argument '--version' found"},
                    Rejected{{"tolvin", "report", "--version"}, "unexpected argument '--version' found"}));

// The usage line is the one for the innermost command reached, here pilk sniff, not the top level.
TEST(CommandLineTest, UsageErrorShowsTheUsageOfTheCommandConcerned) {
  auto outcome = parse_words({"pilk", "sniff", "--nope"});
  EXPECT_EQ(std::get<ParseExit>(outcome).text,
            "error: unexpected argument '--nope' found\n"
            "\n"
            "Usage: ravlet pilk sniff [OPTIONS] [PATH]\n"
            "\n"
            "For more information, try '--help'.\n");
}

// mcp and tolvin need a subcommand. Alone, they print help with the usage line but no "error:"
// prefix, yet still exit with status 2 on standard error.
TEST(CommandLineTest, McpAndTolvinAloneShowTheirHelpAsAUsageError) {
  for (const char* command : {"mcp", "tolvin"}) {
    auto outcome = parse_words({command});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << command;
    const ParseExit& exit = std::get<ParseExit>(outcome);
    EXPECT_EQ(exit.status, 2) << command;
    EXPECT_TRUE(exit.to_stderr) << command;
    EXPECT_NE(exit.text.find(fmt::format("Usage: ravlet {} <COMMAND>", command)), std::string::npos) << exit.text;
    EXPECT_EQ(exit.text.find("error:"), std::string::npos) << exit.text;
  }
}

// Help can be asked for as a flag, as a help subcommand, or inside a group of short flags such as
// "-yh", even after other flags. Every form exits with 0 on standard output.
TEST(CommandLineTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const std::vector<std::vector<std::string>> requests = {{"--version"},
                                                          {"-V"},
                                                          {"--help"},
                                                          {"-h"},
                                                          {"help"},
                                                          {"pilk", "--json", "--help"},
                                                          {"pilk", "help"},
                                                          {"pilk", "help", "sniff"},
                                                          {"mcp", "--help"},
                                                          {"mcp", "help"},
                                                          {"mcp", "serve", "-h"},
                                                          {"tolvin", "help", "report"},
                                                          {"kestrove", "-h"},
                                                          {"init", "-yh"},
                                                          {"help", "pilk", "explain"}};
  for (const auto& words : requests) {
    auto outcome = parse_words(words);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << words.front();
    const ParseExit& exit = std::get<ParseExit>(outcome);
    EXPECT_EQ(exit.status, 0) << exit.text;
    EXPECT_FALSE(exit.to_stderr) << exit.text;
  }
  // Version output is the program name and version on one line.
  EXPECT_EQ(std::get<ParseExit>(parse_words({"--version"})).text, "ravlet 0.3.1\n");
  // After a subcommand's PATH, --version is an unknown argument, so it is a usage error.
  EXPECT_EQ(std::get<ParseExit>(parse_words({"pilk", ".", "--version"})).status, 2);
}

TEST(CommandLineTest, ProgramNameComesFromTheInvokedFileName) {
  // Reads the word after "Usage: " (7 characters long), which is the program name the parser
  // derived from argv[0].
  auto usage_of = [](std::string argv0) {
    auto outcome = Cli::try_parse_from({std::move(argv0), "--nope"});
    const std::string& text = std::get<ParseExit>(outcome).text;
    std::size_t start = text.find("Usage: ") + 7;
    return text.substr(start, text.find(' ', start) - start);
  };
  // Only the file name part of argv[0] is used, without its directory.
  EXPECT_EQ(usage_of("/opt/tools/ravlet-dev"), "ravlet-dev");
  EXPECT_EQ(usage_of("ravlet"), "ravlet");
  // A file name that is not valid UTF-8 falls back to "ravlet".
  EXPECT_EQ(usage_of("/opt/" + kNotUtf8), "ravlet");
}

// Every quoted help text must appear in the long help of its command, in declaration order.
struct HelpTexts {
  // Words that request one help text, such as "--help" or "pilk -h".
  std::vector<std::string> words;
  // Texts that must all appear in the help, each one after the previous.
  std::vector<std::string> in_order;
};

void PrintTo(const HelpTexts& help, std::ostream* out) { *out << shown_words(help.words); }

class HelpContent : public testing::TestWithParam<HelpTexts> {};

// Each search starts after the previous match, so a text that exists but comes too early still
// fails.
TEST_P(HelpContent, ListsEveryTextInOrder) {
  auto outcome = parse_words(GetParam().words);
  ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
  const std::string& help = std::get<ParseExit>(outcome).text;
  std::size_t position = 0;
  for (const std::string& text : GetParam().in_order) {
    std::size_t found = help.find(text, position);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << help;
    position = found + text.size();
  }
  // The heading for shared flags, the --filter alias and the "must-fix" spelling must stay out of
  // every help text, even though the parser accepts the last two.
  EXPECT_EQ(help.find("Flags shared by every scan invocation"), std::string::npos);
  EXPECT_EQ(help.find("--filter"), std::string::npos);
  EXPECT_EQ(help.find("must-fix"), std::string::npos);
}

// The scan flags in the order every scanning command lists them, with the level list shown under
// --fail-on-new.
const std::vector<std::string> kScanFlagTexts = {
    "--threshold <THRESHOLD>",
    "Minimum structural-token run length for the duplication detector",
    "--summary",
    "Emit aggregated per-rule JSON for configuration tuning",
    "--json",
    "Emit machine-readable JSON instead of a human-readable report",
    "--max <MAX>",
    "Cap each pillar to its top-N ranked findings (0 = unlimited)",
    "--all",
    "Print every finding instead of the default top offenders",
    "--duplicates",
    "Report only duplicate-code findings",
    "--dead-code",
    "Report only dead-code findings",
    "--cycles",
    "Report only circular-import findings",
    "--boundaries",
    "Report only boundary violations",
    "--smells",
    "Report only design-smell findings",
    "--output-glob <GLOB>",
    "Keep only output findings whose source file matches GLOB. Repeatable",
    "--diff",
    "Keep only findings touching the working-tree diff vs HEAD (uses git)",
    "--diff-from <FILE>",
    "Keep only findings touching a unified diff read from FILE (\"-\" = stdin)",
    "--fail-on-new [<LEVEL>]",
    "Exit non-zero if diff-scoped findings meet or exceed the given action level. Defaults to `must_fix` when the "
    "flag is present without a value",
    "[possible values: must_fix, warning, advisory, info]",
    "--explain",
    "Append a plain-English legend defining each finding category shown",
};

// Takes head by value and appends tail, so the shared lists can be reused unchanged.
std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// pilk's examples appear in both its long and short help, after the scan flags.
const std::string kPilkExamples =
    "Examples:\n"
    "  ravlet pilk . --diff --fail-on-new\n"
    "  ravlet pilk . --diff --fail-on-new warning\n"
    "  ravlet pilk . --diff --fail-on-new must_fix\n";

// Top-level --help shows the long description, the subcommands, PATH, the scan flags and then the
// version flag, while -h shows a shorter description just before the usage line. pilk -h still
// lists every scan flag and the examples. "help mcp serve" prints the same text as serve's own
// help.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelpContent,
    testing::Values(
        HelpTexts{{"--help"},
                  joined({"Ravlet — the structural maintainability layer for your codebase.\n\n"
                          "Finds the cross-file problems linters and type-checkers can't see: duplication, dead code, "
                          "import cycles, layering/boundary violations, and design smells. Opinionated guardrails that "
                          "keep a codebase coherent and maintainable as it grows.\n\n"
                          "Run it alongside your linter and type-checker (e.g. Ruff/ty for Python), not instead of "
                          "them.\n",
                          "pilk", "Code smell and structure checks. Defaults to scanning the given path", "kestrove",
                          "Run only tests affected by current changes, using the existing test runner", "init",
                          "Set up a repository, or offer a global agent install outside Git", "mcp",
                          "MCP server commands", "tolvin", "Local metrics and value reports", "[PATH]",
                          "Root directory of the target project when no subcommand is supplied"},
                         joined(kScanFlagTexts, {"-V, --version"}))},
        HelpTexts{{"-h"},
                  {"Ravlet — the structural maintainability layer that complements your linter and "
                   "type-checker\n\nUsage: "}},
        HelpTexts{
            {"pilk", "--help"},
            joined({"Code smell and structure checks. Defaults to scanning the given path\n", "sniff",
                    "Explicit alias for `ravlet pilk [PATH]`", "explain", "Explain a finding category in plain English",
                    "[PATH]", "Root directory of the target project (default: current directory)"},
                   joined(kScanFlagTexts, {kPilkExamples}))},
        HelpTexts{{"pilk", "-h"}, joined(kScanFlagTexts, {kPilkExamples})},
        HelpTexts{{"pilk", "sniff", "--help"},
                  joined({"Explicit alias for `ravlet pilk [PATH]`\n", "[PATH]",
                          "Root directory of the target project (default: current directory)"},
                         kScanFlagTexts)},
        HelpTexts{
            {"pilk", "explain", "--help"},
            {"Explain a finding category in plain English\n", "[TERM]", "Pillar key or smell kind. Omit to list all"}},
        HelpTexts{
            {"kestrove", "--help"},
            {"Run only tests affected by current changes, using the existing test runner\n",
             "[PATH]",
             "Repository root (default: current directory)",
             "[RUNNER_ARGS]...",
             "Arguments passed unchanged to the selected test runner(s)",
             "--base <BASE>",
             "Compare committed changes with the merge-base of this Git revision",
             "--staged",
             "Consider staged changes only",
             "--changed-file <PATH>",
             "Analyze this changed path instead of consulting Git. Repeatable",
             "--plan",
             "Print the test plan without executing it",
             "--json",
             "Emit the plan as machine-readable JSON; implies --plan",
             "--full",
             "Select every discovered test while retaining runner discovery",
             "--strict-dynamic",
             "Run the full suite if any computed dynamic import remains unresolved",
             "--runner <RUNNER>",
             "Force one runner instead of auto-detecting it",
             "[default: auto]",
             "[possible values: auto, pytest, vitest, jest]",
             "Examples:\n  ravlet kestrove .\n  ravlet kestrove . --plan\n  ravlet kestrove . --base origin/main\n"
             "  ravlet kestrove . -- --maxfail=1\n"}},
        HelpTexts{{"init", "--help"},
                  {"Set up a repository, or offer a global agent install outside Git\n", "[PATH]",
                   "Repository root (default: current directory)", "--agent <AGENT>",
                   "Coding agent: claude-code | cursor | cline | codex | opencode | pi | other", "--gate",
                   "Install the Claude Code Stop-gate hook", "--no-metrics", "Disable local-only usage metrics",
                   "-y, --yes", "Accept defaults for any question not answered by a flag",
                   "In a Git repository it also writes the configuration template, a commented ravlet.toml, or the "
                   "same tables under [tool.ravlet] in pyproject.toml when chosen in a terminal\n"}},
        HelpTexts{{"mcp", "--help"},
                  {"MCP server commands\n", "serve", "Run the MCP (Model Context Protocol) server over stdio"}},
        HelpTexts{{"help", "mcp", "serve"}, {"Run the MCP (Model Context Protocol) server over stdio\n"}},
        HelpTexts{{"tolvin", "--help"},
                  {"Local metrics and value reports\n", "report",
                   "Display local-only metrics showing what Ravlet helped fix"}},
        HelpTexts{{"tolvin", "report", "--help"},
                  {"Display local-only metrics showing what Ravlet helped fix\n", "[PATH]",
                   "Repository root (default: current directory)", "--json",
                   "Emit the raw machine-readable metrics payload"}}));

}  // namespace
}  // namespace ravlet::cli
