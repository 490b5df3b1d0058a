// The commented default configuration: its exact bytes, and writing it as ravlet.toml or
// appending it to pyproject.toml without ever damaging what is there.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/default_template.h"
#include "config/load.h"
#include "util/filesystem_path.h"
#include "support/no_file_growth.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::TempDir;

// The expected template, one element per line without its break. Tests index it directly: element
// 18 is the self_improvement enabled entry, and elements 0, 5, 38 and 74 are lines the pyproject
// conversion must leave as they are. Inserting or removing a line shifts those indices.
const std::vector<std::string_view> kTemplateLines = {
    "# ravlet — the structural maintainability layer that complements your linter and",
    "# type-checker (e.g. Ruff/ty for Python): duplication,",
    "# dead code, import cycles, boundary violations, and design smells. Everything",
    "# ravlet does is configured in this file; commented entries show the defaults.",
    "# Re-run `ravlet init` anytime.",
    "",
    "[cache]",
    "# CLI scans are stateless. The long-lived MCP server (`ravlet mcp serve`) reuses",
    "# process-local analysis state and never persists parsed source facts under",
    "# .ravlet/. Set enabled = true to enable this reuse. It has no effect on CLI.",
    "# enabled = false",
    "",
    "[self_improvement]",
    "# ravlet learns from each working session — which findings you fix, which you",
    "# dismiss as false positives — to tune what it surfaces and to show its value",
    "# (`tolvin_report`). Stored ONLY under .ravlet/local-metrics/ and NEVER transmitted",
    "# anywhere regardless of this setting (see `ravlet tolvin report`). false stops",
    "# even the on-disk recording.",
    "enabled = true",
    "",
    "[duplication]",
    "# threshold = 50     # minimum matched token-run length to report a clone",
    "# max_gap = 10       # Type-3 gapped-clone stitching (0 = off)",
    "# near_miss = false  # consistent-rename clone detection (opt-in)",
    "# class_name_duplicates = false  # same-name class duplication. Can be noisy for teams that follow same patterns for business logic services, stores, etc.(opt-in)",
    "# class_property_overlap_min = 4  # same-name/same-type class fields (0 = off)",
    "",
    "[dead_code]",
    "# unused_imports = false",
    "# unused_methods = false",
    "# unused_properties = false",
    "# unused_variables = false",
    "# entrypoints = []       # user-added decorator names; profile defaults are language-scoped",
    "# entrypoint_names = []  # user-added dynamic function/class names",
    "# entrypoint_bases = []  # user-added dynamic base classes",
    "# entry_points = []      # user-added file globs reached outside the import graph",
    "",
    "[action]",
    "# Agent/gate policy for each pillar. Values: \"info\", \"advisory\", \"warning\", \"must_fix\".",
    "# cycles = \"warning\"",
    "# duplication = \"advisory\"",
    "# dead_code = \"advisory\"",
    "# boundaries = \"must_fix\"",
    "",
    "[smells]",
    "# enabled = true",
    "# Per-rule thresholds (0 is the strictest; enabled = false in a rule's table",
    "# below turns it off). Main knobs: max_cyclomatic, max_cognitive, max_nesting,",
    "# max_function_lines, max_params, max_returns, max_class_methods, max_chain_depth",
    "# param_attr_mutation = false  # also flag mutation through a param's attribute",
    "#                              # (msg.kwargs[k] = v); stricter, opt-in",
    "",
    "# Preferred per-smell shape: one table owns detection knobs + agent action.",
    "# Setting a threshold/knob implicitly enables that smell; use enabled = false",
    "# for explicit suppression.",
    "# [smells.rules.split_variable]",
    "# min_assigns = 3",
    "# action = \"info\"",
    "#",
    "# [smells.rules.long_function]",
    "# max_lines = 80",
    "# action = \"warning\"",
    "",
    "# Architectural contracts (\"core must never import api\"):",
    "# [[boundaries.forbidden]]",
    "# from = \"core\"",
    "# to = \"api\"",
    "",
    "# Accepted findings — the out-of-line alternative to `# noqa` (no annotations in",
    "# your source). Committed + shared: every teammate's agent stops flagging these",
    "# in the diff/gate loop. Key by pillar or detector; values are substrings of the",
    "# finding label (as shown in tolvin_report / a scan).",
    "# [accept]",
    "# dead_code = [\"legacy.compat::shim\"]          # a specific accepted symbol",
    "# \"smells/god_module\" = [\"app.registry\"]       # a specific accepted detector hit",
};

// Ends every line with '\n', the last one included, matching the template's single final break.
std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Takes each piece closed by '\n' and drops any text after the last break, so "a\nb" gives only
// "a".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

TEST(DefaultTemplateTest, ExactBytes) {
  const std::string expected = join_lines(kTemplateLines);
  EXPECT_EQ(std::string(kDefaultConfigTemplate), expected);
  // Size and break count pin the bytes a second way: 75 breaks for 75 lines means the text ends in
  // exactly one break. The next checks forbid carriage returns, tabs and trailing spaces anywhere.
  EXPECT_EQ(kDefaultConfigTemplate.size(), 3375u);
  EXPECT_EQ(std::count(kDefaultConfigTemplate.begin(), kDefaultConfigTemplate.end(), '\n'), 75);
  EXPECT_EQ(kDefaultConfigTemplate.find_first_of("\r\t"), std::string_view::npos);
  EXPECT_EQ(kDefaultConfigTemplate.find(" \n"), std::string_view::npos);
}

// The template says its commented entries show the defaults: with the entries of its own tables
// uncommented (the example tables after them stay commented), it must configure nothing new.
TEST(DefaultTemplateTest, CommentedEntriesAreTheDefaults) {
  std::string uncommented;
  bool in_own_table = false;
  for (std::string_view line : kTemplateLines) {
    // A bare header opens one of the template's own tables and the next empty line closes it. The
    // commented example tables further down start with "#" and follow a blank line, so they stay
    // commented.
    if (line.starts_with("[")) in_own_table = true;
    if (line.empty() && in_own_table) in_own_table = false;
    const std::size_t equals = line.find(" = ");
    // An entry is "# key = value" whose key is only lowercase letters and underscores. Prose
    // containing " = ", such as the per-rule thresholds note, fails the key test and stays
    // commented. For example, "# threshold = 50     # minimum..." becomes "threshold = 50     #
    // minimum...", and the trailing note remains a TOML comment.
    const bool is_entry = line.starts_with("# ") && equals != std::string_view::npos &&
                          line.substr(2, equals - 2).find_first_not_of("abcdefghijklmnopqrstuvwxyz_") ==
                              std::string_view::npos;
    uncommented += in_own_table && is_entry ? line.substr(2) : line;
    uncommented += '\n';
  }
  TempDir dir;
  // The defaults come from loading an empty directory, so this has to run before ravlet.toml is
  // written into it.
  const Config defaults = load_config(dir.path()).config;
  dir.write("ravlet.toml", uncommented);
  ConfigLoad load = load_config(dir.path());
  // No diagnostics means every uncommented key is recognised, and an equal configuration means
  // each shown value really is the default.
  EXPECT_TRUE(load.diagnostics.empty());
  EXPECT_TRUE(load.config == defaults) << uncommented;
}

TEST(DefaultTemplateTest, ConversionForPyproject) {
  // Conversion keeps the line count: each header, commented or not, gains the tool.ravlet. prefix
  // inside its brackets.
  std::vector<std::string> lines = split_lines(template_for_pyproject(kDefaultConfigTemplate));
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_EQ(lines[6], "[tool.ravlet.cache]");
  EXPECT_EQ(lines[12], "[tool.ravlet.self_improvement]");
  EXPECT_EQ(lines[20], "[tool.ravlet.duplication]");
  EXPECT_EQ(lines[27], "[tool.ravlet.dead_code]");
  EXPECT_EQ(lines[37], "[tool.ravlet.action]");
  EXPECT_EQ(lines[44], "[tool.ravlet.smells]");
  EXPECT_EQ(lines[55], "# [tool.ravlet.smells.rules.split_variable]");
  EXPECT_EQ(lines[59], "# [tool.ravlet.smells.rules.long_function]");
  EXPECT_EQ(lines[64], "# [[tool.ravlet.boundaries.forbidden]]");
  EXPECT_EQ(lines[72], "# [tool.ravlet.accept]");
  // Prose, blank lines and the plain self_improvement entry pass through unchanged.
  for (std::size_t i : {0u, 5u, 18u, 38u, 74u}) EXPECT_EQ(lines[i], kTemplateLines[i]) << i;
  // Uncommented, every header must still configure the program.
  for (const std::string& line : lines) {
    // Any commented header must carry the prefix too, so uncommenting it inside pyproject.toml
    // configures this program and not some other tool's table.
    if (line.starts_with("# [")) {
      EXPECT_TRUE(line.starts_with("# [tool.ravlet.") || line.starts_with("# [[tool.ravlet.")) << line;
    }
  }

  // Small case: CRLF breaks become LF, both single and double bracket headers are prefixed, and a
  // missing final break is added; an empty line converts to just a break.
  EXPECT_EQ(template_for_pyproject("a\r\n[b]\r\n\n# [[c]]\n# [d]"),
            "a\n[tool.ravlet.b]\n\n# [[tool.ravlet.c]]\n# [tool.ravlet.d]\n");
  EXPECT_EQ(pyproject_template_line(""), "\n");
}

TEST(DefaultTemplateTest, StandaloneFile) {
  TempDir dir;
  // In these tests the second argument chooses whether self_improvement stays enabled, and the
  // third chooses appending to pyproject.toml over writing ravlet.toml.
  auto message = write_default_config(dir.path(), true, false);
  ASSERT_TRUE(message) << message.error().chain();
  EXPECT_EQ(*message, "wrote ravlet.toml with commented defaults");
  const std::string written = dir.read("ravlet.toml");
  EXPECT_EQ(written, join_lines(kTemplateLines));

  // The written file is a configuration that loads cleanly.
  ConfigLoad load = load_config(dir.path());
  EXPECT_TRUE(load.diagnostics.empty());
  // The template's one uncommented setting turns self_improvement on.
  EXPECT_TRUE(load.config.self_improvement.enabled);

  // An existing ravlet.toml is kept byte for byte whichever self-improvement choice is passed, and
  // the call still succeeds with a message.
  for (bool keep : {true, false}) {
    message = write_default_config(dir.path(), keep, false);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "ravlet.toml already exists \u2014 left as is");
    EXPECT_EQ(dir.read("ravlet.toml"), written);
  }
}

// A ravlet.toml beside [tool.ravlet] tables would take their place, and the project's settings
// would give way to the template's defaults without a word.
TEST(DefaultTemplateTest, StandaloneFileNotWrittenOverPyprojectConfiguration) {
  // Both a table holding settings and a bare dotted header count as existing configuration that
  // blocks the standalone file.
  const std::pair<const char*, std::string> cases[] = {
      {"configured in pyproject.toml", "[project]\nname = \"demo\"\n[tool.ravlet.duplication]\nthreshold = 80\n"},
      {"only a dotted table", "[tool.ravlet.smells]\n"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("pyproject.toml", content);
    auto message = write_default_config(dir.path(), true, false);
    ASSERT_TRUE(message) << message.error().chain();
    EXPECT_EQ(*message, "pyproject.toml already has [tool.ravlet] \u2014 left as is");
    EXPECT_FALSE(std::filesystem::exists(dir / "ravlet.toml"));
    EXPECT_EQ(dir.read("pyproject.toml"), content);
  }
  // Any other pyproject.toml, or none that can be read, leaves the standalone file to be written.
  TempDir dir;
  // A pyproject.toml with no tool.ravlet table does not block writing ravlet.toml.
  dir.write("pyproject.toml", "[project]\nname = \"demo\"\n");
  auto message = write_default_config(dir.path(), true, false);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "wrote ravlet.toml with commented defaults");
}

TEST(DefaultTemplateTest, StandaloneFileWithSelfImprovementDeclined) {
  TempDir dir;
  ASSERT_TRUE(write_default_config(dir.path(), false, false));
  // Declining changes only element 18, and "false" is one byte longer than "true", hence 3376
  // bytes against 3375.
  std::vector<std::string_view> lines = kTemplateLines;
  lines[18] = "enabled = false";
  const std::string written = dir.read("ravlet.toml");
  EXPECT_EQ(written, join_lines(lines));
  EXPECT_EQ(written.size(), 3376u);
  ConfigLoad load = load_config(dir.path());
  EXPECT_TRUE(load.diagnostics.empty());
  EXPECT_FALSE(load.config.self_improvement.enabled);
}

TEST(DefaultTemplateTest, StandaloneFileInAMissingDirectory) {
  RAVLET_POSIX_ONLY("POSIX error texts; the Windows form is in the end-to-end cases' .windows files");
  TempDir dir;
  // The subdirectory is never created, so the write fails, and the error chain names the target
  // file followed by the system message.
  const std::filesystem::path root = dir / "missing";
  auto message = write_default_config(root, true, false);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().chain(),
            "writing " + path_to_utf8(root / "ravlet.toml") + ": No such file or directory (os error 2)");
}

TEST(DefaultTemplateTest, AppendedToPyproject) {
  const std::string converted = template_for_pyproject(kDefaultConfigTemplate);
  // The cases cover no file, a normal file, whitespace-only content, and content whose last line
  // has no break.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"no pyproject.toml yet", std::nullopt},
      {"a project table", "[project]\nname = \"demo\"\n"},
      {"only blank lines", "\n  \n\t\n"},
      {"no final line break", "[project]\nname = \"demo\""},
  };
  for (const auto& [name, existing] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    if (existing) dir.write("pyproject.toml", *existing);
    auto message = write_default_config(dir.path(), true, true);
    ASSERT_TRUE(message) << message.error().chain();
    EXPECT_EQ(*message, "added [tool.ravlet] sections to pyproject.toml");
    // The appended text is always one line break followed by the converted template, whatever the
    // existing content ends with. A missing file counts as empty, an unterminated last line is
    // closed by that break, and a terminated one is followed by a blank line.
    EXPECT_EQ(dir.read("pyproject.toml"), existing.value_or("") + "\n" + converted);
    // No pyproject.toml.tmp may be left behind after a successful append.
    EXPECT_FALSE(std::filesystem::exists(dir / "pyproject.toml.tmp"));

    ConfigLoad load = load_config(dir.path());
    EXPECT_TRUE(load.diagnostics.empty());
    // The appended sections hold only commented defaults and the enabled self_improvement flag, so
    // loading must give the same configuration as a directory with no file at all.
    EXPECT_EQ(load.config, load_config(TempDir().path()).config);
  }
}

TEST(DefaultTemplateTest, PyprojectLeftAloneOrRefused) {
  RAVLET_POSIX_ONLY("POSIX error texts and '/' joins; the Windows forms are in the end-to-end cases' .windows files");
  // The \xff byte makes the name's value invalid UTF-8 while the rest of the file is well-formed
  // TOML.
  const std::string not_utf8 = "[project]\nname = \"\xff\"\n";
  struct Case {
    const char* name;
    std::string content;  // "<directory>" makes pyproject.toml a directory
    std::string outcome;  // the message, or "error: " and the error chain; {path} stands for the file
    // When set, the outcome must start with the expected text and then continue with the TOML
    // parser's own message, which is not pinned.
    bool parser_text_follows = false;
  };
  // The comment case shows that the existing-configuration check matches text rather than parsed
  // tables: "[tool.ravlet" inside a comment is enough to leave the file alone. Broken TOML is
  // refused before appending, and the inline tool table is refused only when the appended result
  // is checked.
  const Case cases[] = {
      {"already configured", "[tool.ravlet.cache]\n", "pyproject.toml already has [tool.ravlet] \u2014 left as is"},
      {"mentioned in a comment", "# see [tool.ravlet-ish]\n",
       "pyproject.toml already has [tool.ravlet] \u2014 left as is"},
      {"not TOML", "[project\n",
       "error: validating {path} before appending [tool.ravlet] \u2014 refusing to modify: ", true},
      {"not UTF-8", not_utf8, "error: {path} is not valid UTF-8"},
      {"a directory", "<directory>", "error: reading {path}: Is a directory (os error 21)"},
      // Headers appended under an inline table would make the file unreadable.
      {"tool as an inline table", "tool = { black = {} }\n",
       "error: validating {path} after appending [tool.ravlet] \u2014 refusing to modify: ", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    const std::filesystem::path path = dir / "pyproject.toml";
    if (test.content == "<directory>") {
      std::filesystem::create_directories(path);
    } else {
      dir.write("pyproject.toml", test.content);
    }
    auto message = write_default_config(dir.path(), true, true);
    std::string outcome = message ? *message : "error: " + message.error().chain();
    std::string expected = test.outcome;
    // Only the first {path} is replaced; each expected outcome holds at most one.
    if (std::size_t at = expected.find("{path}"); at != std::string::npos) {
      expected.replace(at, 6, path_to_utf8(path));
    }
    if (test.parser_text_follows) {
      EXPECT_TRUE(outcome.starts_with(expected) && outcome.size() > expected.size()) << outcome;
    } else {
      EXPECT_EQ(outcome, expected);
    }
    // In every case but the directory one, the file must be left with its exact original content.
    if (test.content != "<directory>") {
      EXPECT_EQ(dir.read("pyproject.toml"), test.content);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "pyproject.toml.tmp"));
  }
}

TEST(DefaultTemplateTest, FailedAppendLeavesPyprojectIntact) {
  RAVLET_POSIX_ONLY("POSIX error texts; the Windows form is in the end-to-end cases' .windows files");
  TempDir dir;
  const std::string original = "[project]\nname = \"demo\"\n";
  dir.write("pyproject.toml", original);
  // Starts as a success, so the ASSERT_FALSE below can only pass if the call made inside the scope
  // produced the error.
  Expected<std::string> message = std::string();
  {
    // The new content cannot be written beside the file.
    testing::NoFileGrowth full_disk;
    // The NoFileGrowth guard is scoped so that only this call runs under it, and the reads that
    // follow are unaffected.
    message = write_default_config(dir.path(), true, true);
  }
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().chain(),
            "appending " + path_to_utf8(dir / "pyproject.toml") + ": File too large (os error 27)");
  EXPECT_EQ(dir.read("pyproject.toml"), original);
  // Exactly one directory entry remains, the original pyproject.toml, so no temporary file
  // survives the failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace ravlet
