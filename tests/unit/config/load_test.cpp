// Discovery and loading at a scan root, on both roads: the never-failing one that turns problems
// into diagnostics, and the one that returns them as errors.

#include <gtest/gtest.h>

#include <filesystem>


#include "config/load.h"
#include "config/loading_steps.h"
#include "util/filesystem_path.h"
#include "support/temp_dir.h"
#include "util/glob.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::TempDir;

// A file's content; these make a directory, a named pipe or a link to an endless device of that
// name instead.
constexpr std::string_view kDirectory = "<directory>";
constexpr std::string_view kNamedPipe = "<named pipe>";
// The link's target is absolute, so it resolves the same from any temp directory; /dev/zero is a
// character device that yields zero bytes for as long as it is read.
constexpr std::string_view kEndlessDevice = "<link to /dev/zero>";

// One entry to create under a test directory: name is relative to it, and content is written as
// the file's bytes unless it equals one of the three marker strings above.
struct File {
  std::string name;
  std::string content;
};

// One diagnostic that load_config should report; file is turned into an absolute path under the
// case's temp directory before comparing, and an empty file means the diagnostic carries no path.
struct ExpectedDiagnostic {
  std::string file;  // "ravlet.toml", "pyproject.toml" or empty for none
  std::string message;
};

// One row of the table in ProblemTextsOnBothRoads; a single laid-out directory is checked against
// load_config, try_load_config and read_root_config in turn.
struct LoadCase {
  std::string name;
  std::vector<File> files;
  std::vector<ExpectedDiagnostic> diagnostics;  // of load_config
  // May contain "{root}", which is replaced by the temp directory's UTF-8 path before comparing
  // with the error's full chain.
  std::string error;                            // of try_load_config; empty for success
  // Compared byte for byte, trailing newlines included; empty means try_load_config must write
  // nothing at all.
  std::string error_output;                     // what try_load_config writes to standard error
};

// Creates the entries in list order, so a case can combine kinds, such as a directory named
// ravlet.toml next to a real pyproject.toml; a failed ASSERT_TRUE here returns from this helper
// only, leaving later entries uncreated.
void lay_out(const TempDir& dir, const std::vector<File>& files) {
  for (const File& file : files) {
    if (file.content == kDirectory) {
      std::filesystem::create_directories(dir / file.name);
    } else if (file.content == kNamedPipe) {
      ASSERT_TRUE(testing::make_fifo(dir / file.name));
    } else if (file.content == kEndlessDevice) {
      std::filesystem::create_symlink("/dev/zero", dir / file.name);
    } else {
      dir.write(file.name, file.content);
    }
  }
}

// Resumes the search after the inserted text, so a replacement that itself contains `from` is not
// scanned again; for example "reading {root}/ravlet.toml" with {root} set to /tmp/d becomes
// "reading /tmp/d/ravlet.toml".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Takes the wording from the glob parser itself, so expected diagnostics follow Glob's messages; a
// pattern that unexpectedly parses yields a marker text that can never match, and the case then
// fails.
std::string glob_error(std::string_view pattern) {
  auto glob = Glob::parse(pattern);
  return glob ? std::string("(pattern parsed)") : glob.error().chain();
}

// Every row runs all three loading entry points against the same files, so the lenient and strict
// roads are held to one set of problem texts.
TEST(ConfigLoadTest, ProblemTextsOnBothRoads) {
  RAVLET_POSIX_ONLY("named pipes, a link to /dev/zero and POSIX error texts; the Windows forms are in the config end-to-end cases' .windows files");
  // The byte 0xFF never occurs in UTF-8, so this file fails the encoding check before any TOML is
  // parsed.
  const std::string not_utf8 = "exclude = [\"\xff\"]\n";
  // An unclosed table header on the first line makes the whole document fail to parse.
  const std::string bad_toml = "[duplication\nthreshold = 1\n";
  // Parses the same text as a standalone source and keeps the parser's first cause under our
  // "parsing ravlet.toml: " prefix; if the text parsed after all, the cause is empty and the rows
  // using it fail.
  const std::string bad_toml_description = "parsing ravlet.toml: " + [&] {
    // The parser's own wording; only the context around it is ours.
    auto parsed = parse_config_source(ConfigSource{ConfigSource::Kind::Standalone, bad_toml, nullptr, nullptr});
    return parsed ? std::string() : parsed.error().causes().front();
  }();

  // A dotted key "a.a.…" of 50,001 segments, far past the 256 levels that too_deep names.
  std::string deep_key = "a";
  for (int i = 0; i < 50'000; ++i) deep_key += ".a";
  deep_key += " = 1\n";
  auto too_deep = [](std::string line) { return "TOML nested deeper than 256 levels (line " + line + ")"; };

  // A valid file of exactly `size` bytes: settings, then one long comment.
  auto sized = [](std::string settings, std::size_t size) {
    settings += '#';
    settings.append(size - settings.size() - 1, 'x');
    return settings + '\n';
  };
  // 1 MiB is 1 << 20 = 1048576 bytes, the size the "exactly the limit" row uses; the next rows add
  // one byte.
  const std::string past_limit = "input exceeds the limit of 1 MiB (1048576 bytes)";

  // In these rows a pyproject.toml that cannot be read or parsed yields a diagnostic only and
  // leaves try_load_config succeeding, while a [tool.ravlet] table that does not fit the model
  // fails the strict road as ravlet.toml would.
  const std::vector<LoadCase> cases = {
      {"nothing at all", {}, {}, "", ""},
      // Opening a named pipe would wait for a writer, reading /dev/zero would never end.
      {"ravlet.toml is a named pipe",
       {{"ravlet.toml", std::string(kNamedPipe)}},
       {{"ravlet.toml", "reading ravlet.toml: not a regular file (named pipe)"}},
       "reading {root}/ravlet.toml: not a regular file (named pipe)",
       ""},
      {"ravlet.toml links to an endless device",
       {{"ravlet.toml", std::string(kEndlessDevice)}},
       {{"ravlet.toml", "reading ravlet.toml: not a regular file (character device)"}},
       "reading {root}/ravlet.toml: not a regular file (character device)",
       ""},
      {"pyproject.toml is a named pipe",
       {{"pyproject.toml", std::string(kNamedPipe)}},
       {{"pyproject.toml", "reading pyproject.toml: not a regular file (named pipe)"}},
       "",
       ""},
      {"pyproject.toml links to an endless device",
       {{"pyproject.toml", std::string(kEndlessDevice)}},
       {{"pyproject.toml", "reading pyproject.toml: not a regular file (character device)"}},
       "",
       ""},
      // Deep enough to overflow the stack inside the TOML parser.
      {"a key of 50,000 segments in ravlet.toml",
       {{"ravlet.toml", deep_key}},
       {{"ravlet.toml", "parsing ravlet.toml: " + too_deep("1")}},
       "parsing ravlet.toml: " + too_deep("1"),
       ""},
      {"a key of 50,000 segments under tool.ravlet",
       {{"pyproject.toml", "[tool.ravlet]\n" + deep_key}},
       {{"pyproject.toml", "parsing pyproject.toml: " + too_deep("2")}},
       "",
       ""},
      {"ravlet.toml is a directory",
       {{"ravlet.toml", std::string(kDirectory)}, {"pyproject.toml", "[tool.ravlet]\nbad = 1\n"}},
       {{"ravlet.toml", "reading ravlet.toml: Is a directory (os error 21)"}},
       "reading {root}/ravlet.toml: Is a directory (os error 21)",
       ""},
      {"ravlet.toml is not UTF-8",
       {{"ravlet.toml", not_utf8}},
       {{"ravlet.toml", "reading ravlet.toml: file contents are not valid UTF-8"}},
       "reading {root}/ravlet.toml: file contents are not valid UTF-8",
       ""},
      {"pyproject.toml is a directory",
       {{"pyproject.toml", std::string(kDirectory)}},
       {{"pyproject.toml", "reading pyproject.toml: Is a directory (os error 21)"}},
       "",
       ""},
      {"pyproject.toml is not UTF-8",
       {{"pyproject.toml", not_utf8}},
       {{"pyproject.toml", "reading pyproject.toml: file contents are not valid UTF-8"}},
       "",
       ""},
      // Parsing takes tens of bytes of memory per byte: a file past the limit is not read on.
      {"ravlet.toml of exactly the limit", {{"ravlet.toml", sized("[gate]\nrepeat_limit = 3\n", 1 << 20)}}, {}, "", ""},
      {"ravlet.toml one byte past the limit",
       {{"ravlet.toml", sized("[gate]\nrepeat_limit = 3\n", (1 << 20) + 1)}},
       {{"ravlet.toml", "reading ravlet.toml: " + past_limit}},
       "reading {root}/ravlet.toml: " + past_limit,
       ""},
      {"pyproject.toml one byte past the limit",
       {{"pyproject.toml", sized("[tool.ravlet.gate]\nrepeat_limit = 3\n", (1 << 20) + 1)}},
       {{"pyproject.toml", "reading pyproject.toml: " + past_limit}},
       "",
       ""},
      {"pyproject.toml is not TOML",
       {{"pyproject.toml", bad_toml}},
       {{"pyproject.toml", replace_all(bad_toml_description, "parsing ravlet.toml", "parsing pyproject.toml")}},
       "",
       ""},
      {"pyproject.toml without tool.ravlet",
       {{"pyproject.toml", "[project]\nname = \"x\"\n[tool.other]\nravlet = 1\n"}},
       {},
       "",
       ""},
      {"tool is not a table", {{"pyproject.toml", "tool = 1\n"}}, {}, "", ""},
      {"ravlet.toml is not TOML, pyproject.toml is fine",
       {{"ravlet.toml", bad_toml}, {"pyproject.toml", "[tool.ravlet]\nzeta = 1\n"}},
       {{"ravlet.toml", bad_toml_description}},
       bad_toml_description,
       ""},
      {"ravlet.toml does not fit the model",
       {{"ravlet.toml", "[duplication]\nthreshold = -1\n"}},
       {{"ravlet.toml",
         "parsing ravlet.toml: duplication.threshold: invalid value: expected a non-negative integer, found -1"}},
       "parsing ravlet.toml: duplication.threshold: invalid value: expected a non-negative integer, found -1",
       ""},
      {"tool.ravlet does not fit the model",
       {{"pyproject.toml", "[tool.ravlet.gate]\nrepeat_limit = \"2\"\n"}},
       {{"pyproject.toml",
         "parsing [tool.ravlet] in pyproject.toml: gate.repeat_limit: invalid type: expected a non-negative integer, "
         "found string \"2\""}},
       "parsing [tool.ravlet] in pyproject.toml: gate.repeat_limit: invalid type: expected a non-negative integer, "
       "found string \"2\"",
       ""},
      {"tool.ravlet is an integer",
       {{"pyproject.toml", "[tool]\nravlet = 5\n"}},
       {{"pyproject.toml",
         "parsing [tool.ravlet] in pyproject.toml: invalid type: expected struct Config, found integer 5"}},
       "parsing [tool.ravlet] in pyproject.toml: invalid type: expected struct Config, found integer 5",
       ""},
      {"a bad smells block",
       {{"ravlet.toml", "[smells]\nfoo = 1\n"}},
       {{"ravlet.toml", "parsing ravlet.toml: unknown [smells] key(s): foo"}},
       "parsing ravlet.toml: unknown [smells] key(s): foo",
       ""},
      {"cache given as a boolean is not checked for keys",
       {{"ravlet.toml", "cache = true\n"}},
       {{"ravlet.toml", "parsing ravlet.toml: cache: invalid type: expected struct Cache, found boolean true"}},
       "parsing ravlet.toml: cache: invalid type: expected struct Cache, found boolean true",
       ""},
      {"unknown keys in byte order",
       {{"ravlet.toml", "zeta = 1\nalpha = 2\nZeta = 3\n[cache]\nextra = true\n"}},
       {{"ravlet.toml", "unknown config key(s): Zeta, alpha, cache.extra, zeta (ignored)"}},
       "",
       "[ravlet] config: unknown key `Zeta` (ignored)\n"
       "[ravlet] config: unknown key `alpha` (ignored)\n"
       "[ravlet] config: unknown key `cache.extra` (ignored)\n"
       "[ravlet] config: unknown key `zeta` (ignored)\n"},
      {"an unknown key cannot start a line of its own",
       {{"ravlet.toml", "\"x\\n[ravlet] config: forged\\u001b]0;title\" = 1\n"}},
       {{"ravlet.toml", "unknown config key(s): x\n[ravlet] config: forged\x1b]0;title (ignored)"}},
       "",
       "[ravlet] config: unknown key `x\\n[ravlet] config: forged\\u{1b}]0;title` (ignored)\n"},
      {"unknown keys in nested tables",
       {{"pyproject.toml",
         "[tool.ravlet.duplication.semantic]\nscore = 1\n"
         "[tool.ravlet.boundaries]\nforbidden = [{from = \"a\", to = \"b\"}, [\"x\", \"y\"], "
         "{from = \"c\", to = \"d\", note = 1}]\n"
         "[tool.ravlet.action.smells]\ngod_module = \"info\"\n"
         "[tool.ravlet.accept]\nanything = [\"x\"]\n"
         "[tool.ravlet.dead_code]\npyproject_entry_modules = [\"x\"]\n"}},
       {{"pyproject.toml",
         "unknown config key(s): accept.anything, boundaries.forbidden[2].note, dead_code.pyproject_entry_modules, "
         "duplication.semantic.score (ignored)"}},
       "",
       "[ravlet] config: unknown key `accept.anything` (ignored)\n"
       "[ravlet] config: unknown key `boundaries.forbidden[2].note` (ignored)\n"
       "[ravlet] config: unknown key `dead_code.pyproject_entry_modules` (ignored)\n"
       "[ravlet] config: unknown key `duplication.semantic.score` (ignored)\n"},
      {"accepted findings under a key that names no pillar or detector",
       {{"ravlet.toml",
         "[accept]\ncycles = []\ndead_code = []\nboundaries = []\nduplication = []\nsmells = []\n"
         "\"dead_code/function\" = []\n\"dead_code/class\" = []\n\"dead_code/variable\" = []\n"
         "\"dead_code/method\" = []\n\"dead_code/import\" = []\n\"dead_code/property\" = []\n"
         "\"smells/deep_nesting\" = []\n\"smells/unnecessary_nested_if\" = []\n"
         "dead_cod = [\"x\"]\n\"smells/deep_nestin\" = [\"y\"]\n\"dead_code/module\" = []\n"
         "\"smells/\" = []\n\"cycles/\" = []\nSmells = []\n"}},
       {{"ravlet.toml",
         "unknown config key(s): accept.Smells, accept.cycles/, accept.dead_cod, accept.dead_code/module, "
         "accept.smells/, accept.smells/deep_nestin (ignored)"}},
       "",
       "[ravlet] config: unknown key `accept.Smells` (ignored)\n"
       "[ravlet] config: unknown key `accept.cycles/` (ignored)\n"
       "[ravlet] config: unknown key `accept.dead_cod` (ignored)\n"
       "[ravlet] config: unknown key `accept.dead_code/module` (ignored)\n"
       "[ravlet] config: unknown key `accept.smells/` (ignored)\n"
       "[ravlet] config: unknown key `accept.smells/deep_nestin` (ignored)\n"},
      {"a bad glob after an unknown key",
       {{"ravlet.toml", "surplus = 1\n[cycles]\nexclude = [\"ok/**\", \"[ab\"]\n"}},
       {{"ravlet.toml", "unknown config key(s): surplus (ignored)"},
        {"ravlet.toml", "invalid glob in cycles.exclude ([ab): " + glob_error("[ab")}},
       "invalid glob in cycles.exclude ([ab): " + glob_error("[ab"),
       "[ravlet] config: unknown key `surplus` (ignored)\n"},
      {"the first bad list is reported",
       {{"ravlet.toml", "[smells]\nexclude = [\"[s\"]\n[dead_code]\nentrypoints = [\"[e\"]\n"}},
       {{"ravlet.toml", "invalid glob in dead_code.entrypoints ([e): " + glob_error("[e")}},
       "invalid glob in dead_code.entrypoints ([e): " + glob_error("[e"),
       ""},
      {"names of dead code are not globs",
       {{"ravlet.toml", "[dead_code]\nentrypoint_names = [\"[x\"]\nentrypoint_bases = [\"[y\"]\n"}},
       {},
       "",
       ""},
  };

  // Each row gets a fresh TempDir, so no row sees another's files.
  for (const LoadCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    lay_out(dir, test.files);
    // The root in UTF-8 text fills the "{root}" placeholders in expected messages.
    const std::string root = path_to_utf8(dir.path());

    ConfigLoad load = load_config(dir.path());
    std::vector<Diagnostic> expected;
    for (const ExpectedDiagnostic& diagnostic : test.diagnostics) {
      std::optional<std::string> file;
      // Diagnostics carry the absolute path of the file they concern, joined from the temp
      // directory and the bare file name.
      if (!diagnostic.file.empty()) file = path_to_utf8(dir / diagnostic.file);
      // Every expected diagnostic is at the config stage.
      expected.push_back({Stage::config, file, replace_all(diagnostic.message, "{root}", root)});
    }
    // Vectors compare element by element, so order matters: in "a bad glob after an unknown key"
    // the unknown-key diagnostic must come before the glob one.
    EXPECT_EQ(load.diagnostics, expected);

    ::testing::internal::CaptureStderr();
    // Only this call is inside the capture, so only what try_load_config itself writes to standard
    // error is compared.
    auto strict = try_load_config(dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), test.error_output);
    if (test.error.empty()) {
      // On an unexpected failure the error chain is printed, to show why the strict road failed.
      EXPECT_TRUE(strict) << (strict ? "" : strict.error().chain());
    } else {
      // ASSERT ends the whole test here, so error() is read only from a failed result.
      ASSERT_FALSE(strict);
      EXPECT_EQ(strict.error().chain(), replace_all(test.error, "{root}", root));
    }

    // Both roads from one read: exactly what load_config gives, and the strict outcome with its
    // lines written at the first ask only.
    RootConfig both = read_root_config(dir.path());
    // The RootConfig read must hold the same config, diagnostics and pyproject presence as a
    // separate load_config call.
    EXPECT_EQ(both.load.config, load.config);
    EXPECT_EQ(both.load.diagnostics, load.diagnostics);
    EXPECT_EQ(both.load.pyproject.has_value(), load.pyproject.has_value());
    // Two asks: the first must write exactly what try_load_config wrote, the second nothing, and
    // both must give the same outcome as that call.
    for (int ask = 0; ask < 2; ++ask) {
      ::testing::internal::CaptureStderr();
      Expected<const Config*> asked = both.strict();
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), ask == 0 ? test.error_output : "");
      ASSERT_EQ(asked.has_value(), strict.has_value());
      if (asked) {
        // asked holds a pointer to a Config, so the pointed-to value is compared with strict's
        // Config.
        EXPECT_EQ(**asked, *strict);
      } else {
        EXPECT_EQ(asked.error().chain(), strict.error().chain());
      }
    }

    // A configuration that cannot be used is replaced whole by the built-in one.
    bool unusable = std::any_of(load.diagnostics.begin(), load.diagnostics.end(), [](const Diagnostic& d) {
      return !d.message.starts_with("unknown config key(s)");
    });
    if (unusable) {
      // Loading an empty fresh directory gives the built-in configuration, with the built-in globs
      // added during loading.
      EXPECT_EQ(load.config, load_config(TempDir().path()).config);
    }
  }
}

// An accept text that holds a control character is named on both roads, escaped, and keeps
// the configuration: a single-quoted form is offered only where it spells what was meant.
TEST(ConfigLoadTest, AcceptTextsHoldingControlCharactersAreNamed) {
  // The shared advice that ends every message in this test; a quoted single-quote form is appended
  // only in the first row.
  constexpr std::string_view kAdvice =
      "between double quotes TOML reads a backslash and the letter after it as one character; write the text "
      "between single quotes";
  // Each message becomes both a diagnostic on ravlet.toml and a standard-error line "[ravlet]
  // config: <path>: <message>".
  struct Case {
    const char* name;
    std::string toml;
    std::vector<std::string> messages;
  };
  // In TOML double quotes, "\n" and "\r" turn into control characters, and
  // 'src\new\reindent.py:1-11' spells the intended path, so it is offered; "ok\\path" holds a
  // plain backslash and is not named. The apostrophe in "it's" cannot stand inside a single-quoted
  // literal, so no form is offered there; a single-quoted 'pkg\tools.py::run' keeps its backslash
  // and is clean.
  const Case cases[] = {
      {"a Windows path", "[accept]\nduplication = [\"src\\new\\reindent.py:1-11\", \"ok\\\\path\"]\n",
       {std::string("accept.duplication: \"src\\new\\reindent.py:1-11\" holds the control characters \\n, \\r: ") +
        std::string(kAdvice) + ", 'src\\new\\reindent.py:1-11'"}},
      {"an escape that no backslash path makes",
       "[accept]\n\"smells/long_function\" = [\"a\\u001Bb\\u007F\"]\n",
       {std::string("accept.smells/long_function: \"a\\u001Bb\\u007F\" holds the control characters \\u001B, "
                    "\\u007F: ") + std::string(kAdvice)}},
      {"a text no literal string can hold", "[accept]\nsmells = [\"it's\\tx\"]\n",
       {std::string("accept.smells: \"it's\\tx\" holds the control character \\t: ") + std::string(kAdvice)}},
      {"clean texts", "[accept]\nsmells = ['pkg\\tools.py::run', \"a b\"]\n", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    dir.write("ravlet.toml", test.toml);
    const std::string file = path_to_utf8(dir / "ravlet.toml");
    RootConfig read = read_root_config(dir.path());
    std::vector<Diagnostic> expected;
    std::string lines;
    for (const std::string& message : test.messages) {
      expected.push_back({Stage::config, file, message});
      // The strict road writes each message on its own line, with the file path inserted after the
      // "config:" prefix.
      lines += "[ravlet] config: " + file + ": " + message + "\n";
    }
    EXPECT_EQ(read.load.diagnostics, expected);
    // These diagnostics do not set the configuration aside, unlike the parse and model errors of
    // the previous test.
    EXPECT_FALSE(read.set_aside());
    ::testing::internal::CaptureStderr();
    // The strict road still succeeds but writes the same messages to standard error.
    Expected<const Config*> strict = read.strict();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), lines);
    ASSERT_TRUE(strict);
    EXPECT_EQ(**strict, read.load.config);
  }
}

// The error splits into a message naming the absolute path and the OS text as its own cause; the
// chain joins them with ": ", which gives the "reading …/ravlet.toml: Is a directory (os error
// 21)" text of the table test.
TEST(ConfigLoadTest, ReadingErrorCarriesTheOsErrorAsItsCause) {
  RAVLET_POSIX_ONLY("POSIX error texts and '/' joins; the Windows forms are in the config end-to-end cases' .windows files");
  TempDir dir;
  std::filesystem::create_directories(dir / "ravlet.toml");
  auto config = try_load_config(dir.path());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "reading " + path_to_utf8(dir / "ravlet.toml"));
  EXPECT_EQ(config.error().causes(), std::vector<std::string>{"Is a directory (os error 21)"});
}

// With ravlet.toml present, pyproject.toml's unknown key draws no diagnostic, showing that the
// file is not read at all; once ravlet.toml is removed, its threshold of 40 applies and that key
// gives exactly one diagnostic, tied to pyproject.toml.
TEST(ConfigLoadTest, RavletTomlIsPreferredAndPyprojectNeverRead) {
  TempDir dir;
  dir.write("ravlet.toml", "[duplication]\nthreshold = 30\n");
  dir.write("pyproject.toml", "[tool.ravlet]\nunknown = 1\n[tool.ravlet.duplication]\nthreshold = 40\n");
  ConfigLoad load = load_config(dir.path());
  EXPECT_TRUE(load.diagnostics.empty());
  EXPECT_EQ(load.config.duplication.threshold, 30u);

  std::filesystem::remove(dir / "ravlet.toml");
  load = load_config(dir.path());
  EXPECT_EQ(load.config.duplication.threshold, 40u);
  ASSERT_EQ(load.diagnostics.size(), 1u);
  EXPECT_EQ(load.diagnostics[0].file, path_to_utf8(dir / "pyproject.toml"));
}

TEST(ConfigLoadTest, BuiltInGlobsAreAppendedOnce) {
  const std::vector<std::string> test_globs = {"**/tests/**",   "**/test/**",       "**/conftest.py",
                                               "**/test_*.py",  "**/*_test.py",     "**/alembic/**",
                                               "**/migrations/**", "**/versions/**"};
  const std::vector<std::string> exclude_globs = {
      "**/node_modules/**", "**/.venv/**",   "**/venv/**",    "**/target/**",     "**/dist/**",
      "**/build/**",        "**/vendor/**",  "**/_vendor/**", "**/vendors/**",    "**/generated/**",
      "**/docs/**",         "**/*.min.js",   "**/*.min.css"};

  TempDir empty;
  Config config = load_config(empty.path()).config;

  // An empty ravlet.toml is an empty table: the same configuration, and nothing to say about it.
  TempDir empty_file;
  empty_file.write("ravlet.toml", "");
  ConfigLoad from_empty_file = load_config(empty_file.path());
  EXPECT_TRUE(from_empty_file.diagnostics.empty());
  EXPECT_EQ(from_empty_file.config, config);
  // Config{} in the model has empty exclude, cycles and smells lists, so these built-in globs are
  // added during loading, not by the model's defaults.
  EXPECT_EQ(config.exclude, exclude_globs);
  EXPECT_EQ(config.cycles.exclude, test_globs);
  EXPECT_EQ(config.smells.exclude, test_globs);
  EXPECT_EQ(config.duplication.exclude, test_globs);

  TempDir dir;
  dir.write("ravlet.toml",
            "exclude = [\"**/dist/**\", \"gen/**\"]\n[duplication]\nexclude = []\n"
            "[cycles]\nexclude = [\"legacy/**\", \"**/test/**\"]\n");
  config = load_config(dir.path()).config;
  std::vector<std::string> expected_exclude = {"**/dist/**", "gen/**"};
  for (const std::string& glob : exclude_globs) {
    if (glob != "**/dist/**") expected_exclude.push_back(glob);
  }
  EXPECT_EQ(config.exclude, expected_exclude);
  // An explicit empty duplication.exclude still ends up with every test glob, since the built-ins
  // are appended to whatever list is present.
  EXPECT_EQ(config.duplication.exclude, test_globs);
  std::vector<std::string> expected_cycles = {"legacy/**", "**/test/**"};
  for (const std::string& glob : test_globs) {
    if (glob != "**/test/**") expected_cycles.push_back(glob);
  }
  EXPECT_EQ(config.cycles.exclude, expected_cycles);

  // Compiled, the appended patterns are the built-in ones, also where the user wrote one too.
  const ConfigLoad load = load_config(dir.path());
  const CompiledGlobs& globs = *load.globs;
  EXPECT_EQ(globs.cycles_exclude.built_in.size(), test_globs.size());
  EXPECT_EQ(globs.cycles_exclude.configured.size(), 1u);
  EXPECT_TRUE(globs.duplication_exclude.configured.empty());
  EXPECT_EQ(globs.exclude.size(), expected_exclude.size());
}

// Relative roots are joined onto the scan root, absolute ones are kept as written, and a repeated
// root stays repeated, in order.
TEST(ConfigLoadTest, RootsAreJoinedOntoTheScanRoot) {
  RAVLET_POSIX_ONLY("POSIX absolute paths; Windows roots are hashed and joined in config/hash_test.cpp");
  TempDir dir;
  dir.write("ravlet.toml", "roots = [\"src\", \"/opt/lib\", \"src\"]\n");
  Config config = load_config(dir.path()).config;
  EXPECT_EQ(config.roots, (std::vector<std::filesystem::path>{dir / "src", "/opt/lib", dir / "src"}));
  auto strict = try_load_config(dir.path());
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->roots, config.roots);

  // The join is a plain path append onto the given base: "." with "pkg" gives "./pkg", not
  // normalized.
  EXPECT_EQ(resolve_config_roots({"pkg"}, "."), std::vector<std::filesystem::path>{"./pkg"});
}

// Two loads of the same files compare equal, and the strict road's Config equals the lenient
// one's.
TEST(ConfigLoadTest, LoadingIsRepeatable) {
  TempDir dir;
  dir.write("ravlet.toml", "roots = [\"src\"]\n[smells.rules.long_function]\nmax_lines = 80\n");
  EXPECT_EQ(load_config(dir.path()).config, load_config(dir.path()).config);
  EXPECT_EQ(*try_load_config(dir.path()), load_config(dir.path()).config);
}

// The gate asks folders above an agent's for their configuration: what stands there is told
// without following a link, and what cannot be told counts, so that loading reports it.
TEST(ConfigLoadTest, OwnConfigurationIsToldWithoutFollowingLinks) {
  // Any entry named ravlet.toml counts, whether a folder or a dangling link. A pyproject.toml
  // counts only as a regular file that has the [tool.ravlet] table or cannot be parsed; a named
  // pipe, or a link to a file holding the table, does not count.
  RAVLET_POSIX_ONLY("links and a named pipe");
  struct Case {
    std::string name;
    std::vector<File> files;
    // Links are made after the files, and a relative target such as "elsewhere.toml" resolves
    // against the link's own directory.
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    bool has;
  };
  const std::string with_table = "[tool.ravlet]\n";
  const std::vector<Case> cases = {
      {"nothing", {}, {}, false},
      {"ravlet.toml", {{"ravlet.toml", ""}}, {}, true},
      {"ravlet.toml a folder", {{"ravlet.toml", std::string(kDirectory)}}, {}, true},
      {"ravlet.toml a link to nothing", {}, {{"ravlet.toml", "missing"}}, true},
      {"pyproject.toml without the table", {{"pyproject.toml", "[project]\nname = 'x'\n"}}, {}, false},
      {"pyproject.toml with the table", {{"pyproject.toml", with_table}}, {}, true},
      {"pyproject.toml not TOML", {{"pyproject.toml", "[tool\n"}}, {}, true},
      {"pyproject.toml a named pipe", {{"pyproject.toml", std::string(kNamedPipe)}}, {}, false},
      {"pyproject.toml a link to a table", {{"elsewhere.toml", with_table}}, {{"pyproject.toml", "elsewhere.toml"}},
       false},
  };
  for (const Case& test : cases) {
    TempDir dir;
    lay_out(dir, test.files);
    for (const auto& [name, target] : test.links) std::filesystem::create_symlink(target, dir / name);
    // The case name goes into the failure message because this loop has no SCOPED_TRACE.
    EXPECT_EQ(has_own_configuration(dir.path()), test.has) << test.name;
  }
}

}  // namespace
}  // namespace ravlet
